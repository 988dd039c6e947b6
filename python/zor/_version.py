# SPDX-License-Identifier: Apache-2.0
# The package's version: the release's, checked against zor --version by the tests.
__version__ = "1.1.0"
