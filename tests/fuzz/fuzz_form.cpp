// The server's decoder of form bodies; a decoded form must answer for each of its own fields.
#include "form.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString error;
    if (const std::optional<Form> form = parseForm(QByteArrayView(data, qsizetype(size)), &error)) {
        for (const FormField& field : form->fields) {
            if (!form->value(field.name))
                __builtin_trap();
        }
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
