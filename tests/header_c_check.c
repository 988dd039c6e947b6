/* The exported header must compile as plain C. */
#include "interface/zor_bbn_library.h"

/* In C, empty parentheses would leave the parameters unchecked; void demands none. */
typedef int (*zor_call)(void);

/* External linkage keeps the table in the object file, so linking needs every call defined. */
zor_call zor_header_c_check_calls[10] = {
    ZOR_BBN_Library_Init,          ZOR_BBN_Library_getSize,
    ZOR_BBN_Library_Finalize,      ZOR_BBN_Library_getComponents_Fast,
    ZOR_BBN_Library_getTests_Fast, ZOR_BBN_Library_getComponents_All,
    ZOR_BBN_Library_getTests_All,  ZOR_BBN_Library_addEvidences,
    ZOR_BBN_Library_removeEvidences, ZOR_BBN_Library_getStrategies_All};
