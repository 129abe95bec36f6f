#pragma once
// The keyboard: key presses from the backend either go into the key buffer or,
// for a key whose trap is on, become pending trap events that the program runs
// at its next check point. Trapped keys never reach the buffer.

#include <bitset>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class Key : std::uint8_t {
    kCharacter,  // an ordinary character (KeyPress::character)
    kEnter,
    kBackspace,
    kEscape,
    kF1,
    kF2,
    kF3,
    kF4,
    kF5,
    kF6,
    kF7,
    kF8,
    kF9,
    kF10,
    kUp,
    kDown,
    kLeft,
    kRight,
    kPageUp,
    kPageDown,
    kAltE,
};

struct KeyPress {
    Key key = Key::kCharacter;
    char character = 0;  // for kCharacter
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// Parses a key name of the key script ("F1".."F10", "Up", "Down", "Left", "Right",
// "PgUp", "PgDn", "AltE", "Enter", "Esc", "Backspace", "Space", "Ctrl+" and a
// letter for its control character, or one character).
std::optional<KeyPress> KeyFromName(std::string_view name);

// The keys that can be trapped, as indices of the trap set.
enum class TrapKey : std::uint8_t {
    kF1,
    kF2,
    kF3,
    kF4,
    kF5,
    kF6,
    kF7,
    kF8,
    kF9,
    kF10,
    kUp,
    kDown,
    kPageUp,
    kPageDown,
    kAltE,
    kCount
};
std::optional<TrapKey> TrapKeyOf(Key key);

class Keyboard {
  public:
    // Called by the backend for every key press.
    void Press(KeyPress press);

    // Traps: off at power-on; the program switches each one on or off.
    void SetTrap(TrapKey key, bool on) { traps_.set(Index(key), on); }
    bool TrapOn(TrapKey key) const { return traps_.test(Index(key)); }

    // Pending trap events (several presses before the handler runs count as one).
    bool AnyPending() const { return pending_.any(); }
    bool Pending(TrapKey key) const { return pending_.test(Index(key)); }
    void ClearPending(TrapKey key) { pending_.reset(Index(key)); }

    // The key buffer.
    bool HasKey() const { return !buffer_.empty(); }
    bool BufferFull() const { return buffer_.size() >= kBufferSize; }
    std::optional<KeyPress> TakeKey();  // the oldest key, if any, without waiting
    void Drain() { buffer_.clear(); }

  private:
    static std::size_t Index(TrapKey key) { return static_cast<std::size_t>(key); }

    static constexpr std::size_t kBufferSize = 15;  // as the PC's type-ahead buffer
    std::bitset<static_cast<std::size_t>(TrapKey::kCount)> traps_;
    std::bitset<static_cast<std::size_t>(TrapKey::kCount)> pending_;
    std::deque<KeyPress> buffer_;
};

}  // namespace platform
