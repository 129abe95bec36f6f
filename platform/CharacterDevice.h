#pragma once
// DOS character devices: device drivers installed under a name (the IBM
// DACA's "DAAC"), opened by name as a file is, and driven by a device-control
// write (DOS IOCTL, function 44h subfunction 03h) of a packet that the device
// interprets.
//
// A packet may carry the addresses of the caller's words as (offset, segment)
// pairs, as a real-mode caller passes them, and the device writes its answers
// through them. CallerMemory is that address space: the caller maps each word
// for the time of a call and puts the address it gets into the packet; the
// device stores through the address into the caller's word.
//
// Call order: register the devices; Open by name; ControlWrite on the handle.
// Failures are DOS's own error numbers (2 file not found, 6 invalid handle).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegistrationToken.h"

namespace platform {

// Error numbers of DOS's file and device functions (not the error-name table's).
namespace dos_function_error {
inline constexpr int kInvalidFunction = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kInvalidData = 13;
}  // namespace dos_function_error

struct FarAddress {
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;
    bool operator==(const FarAddress&) const = default;
};

// The caller's words that a device may write, by their addresses.
class CallerMemory {
  public:
    // Unmaps its word when destroyed.
    class Mapping {
      public:
        Mapping() = default;
        Mapping(Mapping&& other) noexcept;
        Mapping& operator=(Mapping&& other) noexcept;
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;
        ~Mapping();
        FarAddress Address() const { return address_; }

      private:
        friend class CallerMemory;
        Mapping(CallerMemory* memory, FarAddress address) : memory_(memory), address_(address) {}
        CallerMemory* memory_ = nullptr;
        FarAddress address_{};
    };

    // The segment of the mapped words; offsets are even, from kFirstOffset.
    static constexpr std::uint16_t kSegment = 0x1000;
    static constexpr std::uint16_t kFirstOffset = 0x0100;

    // Gives `word` an address; the word must outlive the mapping.
    [[nodiscard]] Mapping Map(std::int16_t& word);
    // Writes the word at `address`; false when no word is mapped there.
    bool Store(FarAddress address, std::int16_t value);

  private:
    struct Word {
        std::uint16_t offset;
        std::int16_t* word;
    };
    void Unmap(std::uint16_t offset);
    std::vector<Word> words_;
};

class CharacterDevice {
  public:
    virtual ~CharacterDevice() = default;
    // The device-control write of `packet`: 0, or the DOS error number.
    virtual int ControlWrite(std::span<const std::uint8_t> packet, CallerMemory& memory) = 0;
};

// The installed character devices and the handles opened on them.
class CharacterDevices {
  public:
    // Removes its device when destroyed; its open handles become invalid.
    using Registration = RegistrationToken<CharacterDevices>;

    struct OpenResult {
        int handle = 0;  // from 5 on, as DOS hands out the first free ones
        int error = 0;   // 0, or kFileNotFound when no device has the name
    };

    // Installs `device` as `name` (compared without regard to case, as DOS
    // did); the device must outlive the token. A name already installed
    // raises std::invalid_argument.
    [[nodiscard]] Registration Register(std::string name, CharacterDevice& device);

    // Opens the device for reading and writing.
    OpenResult Open(std::string_view name);
    // The device-control write on `handle`: 0, or the DOS error number
    // (kInvalidHandle when the handle is not open on a device).
    int ControlWrite(int handle, std::span<const std::uint8_t> packet);
    void Close(int handle);

    CallerMemory& Memory() { return memory_; }

  private:
    struct Installed {
        std::uint64_t id;
        std::string name;
        CharacterDevice* device;
    };
    struct Handle {
        int handle;
        std::uint64_t deviceId;
    };
    friend Registration;
    void Unregister(std::uint64_t id);

    std::vector<Installed> installed_;
    std::vector<Handle> handles_;
    std::uint64_t nextId_ = 1;
    CallerMemory memory_;
};

}  // namespace platform
