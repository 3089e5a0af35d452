// Controls carry their design names as objectName, so tests and
// accessibility tools find them.
#pragma once

#include <QString>

namespace lorimel {

template <typename T>
T *named(T *object, const char *name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

}  // namespace lorimel
