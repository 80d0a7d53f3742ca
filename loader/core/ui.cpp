/*
 * Asking for several files falls back to one askFile; a cancelled dialog gives an empty list.
 */
#include "core/ui.h"

UserInterface::~UserInterface() = default;

QStringList UserInterface::askFiles(const FileRequest& request)
{
    const QString path = askFile(request);
    return path.isEmpty() ? QStringList() : QStringList{path};
}
