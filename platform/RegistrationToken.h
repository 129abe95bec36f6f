#pragma once
// The token of a registration with an owner (a device on the port bus, a
// character device by name): while the token lives the registration stands;
// when it goes, the owner removes it. Tokens move, never copy.
//
// The owner makes tokens (the constructor is its own) and removes a
// registration in its Unregister(id), which the token calls.

#include <cstdint>

namespace platform {

template <class Owner>
class RegistrationToken {
  public:
    RegistrationToken() = default;
    RegistrationToken(RegistrationToken&& other) noexcept : owner_(other.owner_), id_(other.id_) {
        other.owner_ = nullptr;
    }
    RegistrationToken& operator=(RegistrationToken&& other) noexcept {
        if (this != &other) {
            if (owner_ != nullptr) owner_->Unregister(id_);
            owner_ = other.owner_;
            id_ = other.id_;
            other.owner_ = nullptr;
        }
        return *this;
    }
    RegistrationToken(const RegistrationToken&) = delete;
    RegistrationToken& operator=(const RegistrationToken&) = delete;
    ~RegistrationToken() {
        if (owner_ != nullptr) owner_->Unregister(id_);
    }

  private:
    friend Owner;
    RegistrationToken(Owner* owner, std::uint64_t id) : owner_(owner), id_(id) {}
    Owner* owner_ = nullptr;
    std::uint64_t id_ = 0;
};

}  // namespace platform
