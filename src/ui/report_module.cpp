/*
 * Hands moduleFunction two places for the module and the wanted name.
 */
#include "report_module.h"

#include "module_library.h"

QFunctionPointer reportModuleFunction(const char* name) {
    return moduleFunction({ZACHET_REPORT_MODULE_BESIDE, ZACHET_REPORT_MODULE_BUILT}, name);
}
