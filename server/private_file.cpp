#include "private_file.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool createPrivateFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // A umask such as 0277 takes bits away from the mode asked for; the owner keeps both.
    const bool exact = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return exact;
}
