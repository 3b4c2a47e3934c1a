/*
 * Turns the platform-neutral line settings into termios terms. SpeedConstant maps a bit rate onto
 * its speed constant. ApplyLineSettings rejects an unknown rate before touching anything, then
 * clears each flag group the settings govern and sets it again from them, leaving all other bits
 * as they were read.
 */
#include "serial/LineSettings_posix.h"

speed_t SpeedConstant(int baudRate)
{
    switch (baudRate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    // Any other rate maps to B0, which serves as the failure signal: B0 as a line speed means hang
    // up, so ApplyLineSettings never applies it.
    default:
        return B0;
    }
}

bool ApplyLineSettings(termios& t, const TLineSettings& settings)
{
    const speed_t speed = SpeedConstant(settings.BaudRate);
    // Returning before any change leaves t exactly as read when the rate is unknown.
    if (speed == B0)
        return false;

    if (settings.Raw) {
        // Every byte value passes unchanged: no break or parity marking, no stripping to 7 bits, no CR/LF
        // translation on input, no output processing, no echo, no line editing, no signal characters.
        t.c_iflag &=
            ~tcflag_t(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL);
        t.c_oflag &= ~tcflag_t(OPOST | ONLCR | OCRNL | ONOCR | ONLRET | OLCUC | OFILL);
        t.c_lflag &=
            ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
    }

    // Flow control is cleared whether or not Raw is set; IXANY is never set again.
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (settings.SoftwareFlowControl)
        t.c_iflag |= IXON | IXOFF;

    // Every control field the settings govern is cleared first, so a value left by the port's last
    // user (two stop bits, say) does not survive.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL | CLOCAL | CREAD);
    switch (settings.DataBits) {
    case 5:
        t.c_cflag |= CS5;
        break;
    case 6:
        t.c_cflag |= CS6;
        break;
    case 7:
        t.c_cflag |= CS7;
        break;
    // Any count other than 5, 6 or 7 gives 8 bits.
    default:
        t.c_cflag |= CS8;
        break;
    }
    if (settings.Parity != TLineSettings::TParity::None)
        t.c_cflag |= PARENB;
    // Odd sets PARENB and PARODD, Even PARENB alone.
    if (settings.Parity == TLineSettings::TParity::Odd)
        t.c_cflag |= PARODD;
    // Any StopBits other than 2 gives one stop bit.
    if (settings.StopBits == 2)
        t.c_cflag |= CSTOPB;
    if (settings.HardwareFlowControl)
        t.c_cflag |= CRTSCTS;
    if (settings.HangUpOnClose)
        t.c_cflag |= HUPCL;
    if (settings.IgnoreModemLines)
        t.c_cflag |= CLOCAL;
    if (settings.Receiver)
        t.c_cflag |= CREAD;

    // With both 0, as in DeviceLineSettings, a read returns at once with whatever has arrived,
    // possibly nothing.
    t.c_cc[VMIN] = cc_t(settings.ReadMinChars);
    t.c_cc[VTIME] = cc_t(settings.ReadTimeoutDeciseconds);

    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return true;
}
