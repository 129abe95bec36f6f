/*
 * Reaches the machine's I/O ports with inb and outb once the kernel has granted them. Open
 * requests the ranges one by one and drops root left from sudo last, because ioperm needs the
 * privilege while a grant already made outlasts the change of user. A refused range ends in a
 * std::runtime_error that lists all the ranges asked for. Without x86 ports Open throws, so no
 * object is made.
 */
#include "platform/RealPorts.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TALO_HAS_IO_PORTS 1
#else
#define TALO_HAS_IO_PORTS 0
#endif

namespace platform {

namespace {

// A user or group id from a variable of sudo's; nothing when unset or not a number.
bool IdFrom(const char* name, unsigned long& id) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    // Trailing characters, as in "1000x", leave end on the x and fail the test below; a number too
    // large shows in errno, which strtoul never clears itself.
    id = std::strtoul(text, &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

}  // namespace

std::string PortRefusal(std::span<const PortRange> ranges, const std::string& reason) {
    std::string ports;
    for (const PortRange& range : ranges) {
        if (!ports.empty()) ports += ", ";
        ports += PortText(range.first) + " to " + PortText(unsigned{range.first} + range.count - 1);
    }
    return "TALO_HARDWARE=ports: the I/O ports " + ports + " cannot be used (" + reason +
           "). Real ports need root or the CAP_SYS_RAWIO capability: run talo through sudo (it " +
           "gives up root once the ports are granted), or give it the capability with " +
           "\"sudo setcap cap_sys_rawio+ep talo\"; without boards, TALO_HARDWARE=sim (the "
           "default) simulates them.";
}

std::unique_ptr<RealPorts> RealPorts::Open(std::span<const PortRange> ranges) {
#if TALO_HAS_IO_PORTS
    // The sum is one past the last port: 0x3F8 with 8 gives 0x400 and passes, 0x3F9 with 8 gives
    // 0x401 and is refused.
    for (const PortRange& range : ranges) {
        // ioperm reaches the ports below 0x400, where the boards and printer ports are.
        if (unsigned{range.first} + range.count > 0x400) {
            throw std::runtime_error(PortRefusal(ranges, "ports above 0x3FF are not supported"));
        }
        // The grant holds for the calling thread and threads it starts afterwards; one already
        // running would fault at inb.
        if (::ioperm(range.first, range.count, 1) != 0) {
            throw std::runtime_error(PortRefusal(ranges, std::strerror(errno)));
        }
    }
    GiveUpRootAfterSudo();
    return std::unique_ptr<RealPorts>(new RealPorts());
#else
    throw std::runtime_error(PortRefusal(ranges, "this machine has no x86 I/O ports"));
#endif
}

std::uint8_t RealPorts::In(std::uint16_t port) {
#if TALO_HAS_IO_PORTS
    return ::inb(port);
#else
    (void)port;
    return 0xFF;
#endif
}

void RealPorts::Out(std::uint16_t port, std::uint8_t value) {
#if TALO_HAS_IO_PORTS
    ::outb(value, port);
#else
    (void)port;
    (void)value;
#endif
}

void GiveUpRootAfterSudo() {
    if (::geteuid() != 0) return;
    unsigned long user = 0;
    unsigned long group = 0;
    // With user 0 behind sudo, or a variable missing, there is no ordinary user to change to.
    if (!IdFrom("SUDO_UID", user) || !IdFrom("SUDO_GID", group) || user == 0) return;
    // The group first: once the user is given up, the group can no longer be.
    if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(group)) != 0 ||
        ::setuid(static_cast<uid_t>(user)) != 0) {
        throw std::runtime_error(std::string("cannot give up root after sudo (") +
                                 std::strerror(errno) + "); talo does not run on as root");
    }
}

}  // namespace platform
