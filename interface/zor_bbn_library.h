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

ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_Init(void);
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getSize(void);
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_Finalize(void);
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getComponents_Fast(void);
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getTests_Fast(void);
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getComponents_All(void);
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getTests_All(void);
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_addEvidences(void);
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_removeEvidences(void);
ZOR_EXPORT int ZOR_CALL ZOR_BBN_Library_getStrategies_All(void);

#ifdef __cplusplus
}
#endif

#endif /* ZOR_BBN_LIBRARY_H */
