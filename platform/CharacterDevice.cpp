/*
 * Keeps three lists and searches them in order: the caller's mapped words, the installed devices,
 * and the open handles. A handle holds a device's id, not its pointer, so a control write goes
 * from handle to id to device on each call and fails cleanly once the device is gone. The device
 * gets the shared CallerMemory with the packet and stores its answers there, so the caller's
 * mappings must still be alive during that call.
 */
#include "platform/CharacterDevice.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace platform {

namespace {

constexpr int kFirstHandle = 5;  // 0 to 4 are the standard handles

bool SameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // toupper is defined only for unsigned char values and EOF, so a char that may be negative
        // is converted first.
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

}  // namespace

// ------------------------------------------------------------ CallerMemory

CallerMemory::Mapping::Mapping(Mapping&& other) noexcept
    : memory_(other.memory_), address_(other.address_) {
    // The emptied token must not unmap: the offset may by then belong to another word, whose entry
    // would go with it.
    other.memory_ = nullptr;
}

CallerMemory::Mapping& CallerMemory::Mapping::operator=(Mapping&& other) noexcept {
    if (this != &other) {
        // The word held so far is released first, since no other token could remove its entry
        // afterwards.
        if (memory_ != nullptr) memory_->Unmap(address_.offset);
        memory_ = other.memory_;
        address_ = other.address_;
        other.memory_ = nullptr;
    }
    return *this;
}

CallerMemory::Mapping::~Mapping() {
    if (memory_ != nullptr) memory_->Unmap(address_.offset);
}

CallerMemory::Mapping CallerMemory::Map(std::int16_t& word) {
    // The lowest free offset: a caller that maps the same words for every
    // call passes the same addresses every time.
    std::uint16_t offset = kFirstOffset;
    // Gaps are filled first: with 0x0100 and 0x0104 mapped, the next word gets 0x0102.
    while (std::ranges::any_of(words_, [offset](const Word& w) { return w.offset == offset; })) {
        offset = static_cast<std::uint16_t>(offset + 2);
    }
    words_.push_back({offset, &word});
    return Mapping(this, {offset, kSegment});
}

bool CallerMemory::Store(FarAddress address, std::int16_t value) {
    if (address.segment != kSegment) return false;
    // Only the exact offset of a mapped word matches; an address one byte into a word finds
    // nothing and returns false.
    for (const Word& w : words_) {
        if (w.offset == address.offset) {
            *w.word = value;
            return true;
        }
    }
    return false;
}

void CallerMemory::Unmap(std::uint16_t offset) {
    std::erase_if(words_, [offset](const Word& w) { return w.offset == offset; });
}

// ------------------------------------------------------------ CharacterDevices

CharacterDevices::Registration CharacterDevices::Register(std::string name,
                                                          CharacterDevice& device) {
    for (const Installed& installed : installed_) {
        if (SameName(installed.name, name)) {
            throw std::invalid_argument("the character device " + name + " is installed already");
        }
    }
    // Ids only count up, so a handle left from a removed device can't reach one installed later
    // under the same name.
    const std::uint64_t id = nextId_++;
    installed_.push_back({id, std::move(name), &device});
    return Registration(this, id);
}

CharacterDevices::OpenResult CharacterDevices::Open(std::string_view name) {
    const auto found = std::ranges::find_if(
        installed_, [name](const Installed& installed) { return SameName(installed.name, name); });
    if (found == installed_.end()) return {0, dos_function_error::kFileNotFound};
    int handle = kFirstHandle;
    // The lowest free number is taken: with 5 and 7 open, the next handle is 6.
    while (
        std::ranges::any_of(handles_, [handle](const Handle& h) { return h.handle == handle; })) {
        ++handle;
    }
    handles_.push_back({handle, found->id});
    return {handle, 0};
}

int CharacterDevices::ControlWrite(int handle, std::span<const std::uint8_t> packet) {
    const auto open =
        std::ranges::find_if(handles_, [handle](const Handle& h) { return h.handle == handle; });
    if (open == handles_.end()) return dos_function_error::kInvalidHandle;
    const auto installed = std::ranges::find_if(
        installed_, [open](const Installed& i) { return i.id == open->deviceId; });
    // The handle is still listed here, but its device has been unregistered.
    if (installed == installed_.end()) return dos_function_error::kInvalidHandle;
    return installed->device->ControlWrite(packet, memory_);
}

void CharacterDevices::Close(int handle) {
    std::erase_if(handles_, [handle](const Handle& h) { return h.handle == handle; });
}

void CharacterDevices::Unregister(std::uint64_t id) {
    // Handles on this device stay in handles_, keeping their numbers taken until Close.
    std::erase_if(installed_, [id](const Installed& installed) { return installed.id == id; });
}

}  // namespace platform
