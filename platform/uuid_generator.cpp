#include "platform/uuid_generator.h"

#include <uuid/uuid.h>

namespace velna::platform {

QString NewTimeUuidText() {
    uuid_t uuid;
    uuid_clear(uuid);
    // -1 only says the daemon was not there to make the UUID; the UUID is made all the same.
    (void)uuid_generate_time_safe(uuid);
    if (uuid_is_null(uuid))
        return {};
    char text[37] = {};
    uuid_unparse_lower(uuid, text);
    return QString::fromLatin1(text);
}

} // namespace velna::platform
