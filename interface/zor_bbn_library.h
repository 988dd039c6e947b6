/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The ten exported calls of the diagnostic reasoner.
 *
 * No call takes an argument or hands back data through its result. Each one
 * reads its parameter line from "<exchange>/<call>_input.txt" and writes a
 * status line ("%d,\n") and its result text to "<exchange>/<call>_output.txt",
 * the exchange directory being "C:/TempZORTool" unless the build chose
 * another. The result is 8 when the call files did not open, else 0.
 * This header compiles as C and as C++.
 *
 * The parameter line is the input file's first line, split at commas (runs
 * of commas and commas at either end give no parameter). Statuses: 0 done,
 * 1 no model, 4 a bad parameter or count, 8 a file did not open (a missing
 * input file answers 8 "Cannot open file: NAME" with the file's name). A list
 * answers its count and a comma, then its records, each ending in a comma,
 * then a line end; numbers are written "%.6f". Indices count from 0 in the
 * model file's order. The full reference, call by call, with an exchange
 * to try, is "The ten calls and their call files" in docs/integrating.md.
 * Below, an answer is the result text after the status line "0,"; the
 * examples are those of examples/example3x3.csv.
 */
#ifndef ZOR_BBN_LIBRARY_H
#define ZOR_BBN_LIBRARY_H

#if defined(_WIN32)
#if defined(ZOR_BUILDING_LIBRARY)
#define ZOR_EXPORT __declspec(dllexport)
#else
#define ZOR_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define ZOR_EXPORT __attribute__((visibility("default")))
#else
#define ZOR_EXPORT
#endif

/* On Windows the calls are __cdecl, named so in the declarations: a program
 * compiled with another default convention (/Gz, /Gr, /Gv, -mrtd) still
 * calls and links them as the library exports them. */
#if defined(_WIN32)
#define ZOR_CALL __cdecl
#else
#define ZOR_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Init: loads a model file, clears every outcome, runs the engine.
 * Input: one parameter, the model file's path ("examples/example3x3.csv").
 * Answer: "0," alone. Refused: 4 "Wrong number of parameters"; 8 "Cannot open
 * file PATH" (missing or malformed: no model is left loaded). */
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_Init(void);

/* getSize: the model's size. Input: none (the file must exist, unread).
 * Answer: components and tests, "3,3,". Refused: 4 "Invalid value of
 * current BBN size." without a model with components and tests. */
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getSize(void);

/* Finalize: forgets the model and its outcomes. Input: none (read,
 * ignored). Answer: "0," alone. */
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_Finalize(void);

/* getComponents_Fast: each component's posterior probability of being good,
 * in component order. Input: none. After "F:1": "3,1.000000,0.499491,0.500509,".
 * Refused: 1 "Invalid BBN size." without components. */
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getComponents_Fast(void);

/* getTests_Fast: each test's posterior probability of passing, in test
 * order. Input: none. After "F:1": "3,1.000000,0.000000,0.549683,". Refused: 1
 * "Invalid BBN size." without tests. */
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getTests_Fast(void);

/* getComponents_All: name, a-priori value and posterior of being good, per
 * component. Input: none. Answer: "3,C1,0.660000,0.668540,C2,...,".
 * Refused: 1 "Invalid BBN size." without components. */
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getComponents_All(void);

/* getTests_All: PASSED, FAILED or UNKNOWN and the posterior of passing, per
 * test (no names). Input: none. After "F:1": "3,UNKNOWN,1.000000,FAILED,0.000000,
 * UNKNOWN,0.549683,". Refused: 1 "Invalid BBN size." without tests. */
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getTests_All(void);

/* addEvidences: records outcomes, then runs the engine. Input: 0 to 64
 * parameters "P:index" (passed) or "F:index" (failed), "F:1,P:2"; none
 * refreshes the estimate. Answer: "0," alone. Refused (nothing recorded): 1
 * "Invalid BBN size." without a model; 4 "Invalid number of parameters."
 * past 64; 4 "Invalid test evidence: test I, evidence L" at the first bad
 * letter or index. */
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_addEvidences(void);

/* removeEvidences: clears outcomes; does NOT run the engine (the posteriors
 * stay those of the last run until addEvidences). Input: 0 to 64 test
 * indices, "1,2". Answer: "0," alone. Refused (nothing cleared): 1 "Invalid BBN
 * size."; 4 "Invalid number of parameters." past 64; 4 "Invalid test
 * evidence: test I" at the first bad index. */
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_removeEvidences(void);

/* getStrategies_All: the tests without an outcome, in test order, each with
 * its score. Input: one parameter, the strategy: 1 scores the probability
 * of failing (higher is better), 3 a one-step look-ahead distance, two
 * engine runs a candidate (lower is better). Answer: "2,0,0.000000,2,
 * 0.450317," (index, score). Refused: 4 "Invalid number of parameters.";
 * 4 "Invalid strategy (N)." for any other number. */
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getStrategies_All(void);

#ifdef __cplusplus
}
#endif

#endif /* ZOR_BBN_LIBRARY_H */
