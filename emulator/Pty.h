#pragma once

#include <string>

// The device's end of a pseudo-terminal. The emulator keeps a descriptor of the host's end (the slave) open
// itself, so the line never hangs up when the host closes the port between a probe and an upload.
class TPty
{
public:
    TPty() = default;
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;
    ~TPty() { close(); }

    // Opens a pseudo-terminal in raw mode with a non-blocking master. Returns an error text, empty on success.
    std::string open();
    void close();

    int master() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// The link <ports folder>/<name> -> /dev/pts/N through which the host finds the emulator.
class TPortLink
{
public:
    TPortLink() = default;
    TPortLink(const TPortLink&) = delete;
    TPortLink& operator=(const TPortLink&) = delete;
    ~TPortLink() { remove(); }

    // Creates the folder if needed and makes the link, replacing a stale link of that name in one step.
    // Refuses to replace anything that is not a symbolic link. Returns an error text, empty on success.
    std::string create(const std::string& dir, const std::string& name, const std::string& target);
    // Removes the link if it still points to our target (another emulator may have taken the name since).
    void remove();

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_target;
};

// mkdir -p. Returns an error text, empty on success.
std::string MakeFolders(const std::string& path);
