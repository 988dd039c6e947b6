"""The package when zor serve's log cannot be written: the error `log`,
checked against the schema, raised as zor.ServerError with the server's
words, and the server gone with exit 12."""

import json
import subprocess

import pytest

import zor
from conftest import EXAMPLE, validate, zor_program


def test_a_log_that_refuses_writes_is_a_server_error() -> None:
    with pytest.raises(zor.ServerError) as raised:
        with zor.Session(EXAMPLE, log="/dev/full") as session:
            session.state()
    assert raised.value.code == "log"
    assert raised.value.message == ("the log /dev/full could not be written: No space left on device; "
                                    "the server stops, request 1 was not carried out")


def test_the_log_error_is_a_response_of_the_protocol() -> None:
    out = subprocess.run([zor_program(), "serve", "--log", "/dev/full"], input='{"id":7,"op":"version"}\n',
                         capture_output=True, text=True)
    assert out.returncode == 12
    response = json.loads(out.stdout)
    validate("error.response.json", response)
    assert response["id"] == 7
    assert response["error"]["code"] == "log"
