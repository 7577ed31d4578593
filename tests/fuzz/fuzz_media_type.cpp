// The media-type parser on any header text; a parsed type must survive its own parameter lookup.
#include "media_type.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView header(data, qsizetype(size));
    if (const std::optional<MediaType> type = parseMediaType(header)) {
        if (type->type.isEmpty() || type->subtype.isEmpty())
            __builtin_trap();
        (void)type->parameter("charset");
    }
    return 0;
}
