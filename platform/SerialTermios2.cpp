// No <termios.h> here: <asm/termbits.h> defines the same names differently.
#include "platform/SerialTermios2.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

bool SetCustomSerialRate(int fd, unsigned baud, int* error)
{
    struct termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    // The input rate has a second CBAUD field, IBSHIFT bits higher. Both are cleared first, as
    // leftover bits would combine with BOTHER into the code of another rate.
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    // The kernel takes these numbers as the rate because BOTHER is set.
    tio.c_ospeed = baud;
    tio.c_ispeed = baud;
    if (::ioctl(fd, TCSETS2, &tio) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    return true;
}

bool ReadSerialLineSettings(int fd, SerialLineSettings* settings, int* error)
{
    struct termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    // Filled apart from *settings, so the caller's copy stays as it was when the ioctl fails.
    SerialLineSettings s;
    s.outputSpeed = tio.c_ospeed;
    s.inputSpeed = tio.c_ispeed;
    s.customRate = (tio.c_cflag & CBAUD) == BOTHER;
    switch (tio.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
    }
    // CMSPAR and PARODD count only with PARENB on, so it is tested first: PARODD alone still reads
    // as N, while all three together read as M, matching what MakeSerialTermios writes.
    if (!(tio.c_cflag & PARENB))
        s.parity = 'N';
    else if (tio.c_cflag & CMSPAR)
        s.parity = (tio.c_cflag & PARODD) ? 'M' : 'S';
    else
        s.parity = (tio.c_cflag & PARODD) ? 'O' : 'E';
    s.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    if (settings)
        *settings = s;
    return true;
}
