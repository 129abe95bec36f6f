/*
 * Stamps one-line messages with UTC time and writes them to standard error or queues them, all
 * under one shared lock. Holding switches to the queue; releasing reports any dropped count, then
 * drains the queue oldest first. Writes happen with the lock held, so notices from different
 * threads do not interleave.
 */
#include "platform/Notices.h"

#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

namespace platform {
namespace {

struct NoticeState {
    std::mutex lock;
    bool held = false;
    std::deque<std::string> kept;
    std::size_t dropped = 0;
};

NoticeState& State() {
    static NoticeState state;
    return state;
}

std::string Stamped(std::string_view line) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string text = "talo: ";
    text += stamp;
    text += ' ';
    text += line;
    text += '\n';
    return text;
}

void Write(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void Notice(std::string_view line) {
    NoticeState& state = State();
    // Stamped before queueing, so a kept notice shows when it was raised, not when it was
    // released.
    std::string text = Stamped(line);
    const std::lock_guard<std::mutex> guard(state.lock);
    if (!state.held) {
        Write(text);
        return;
    }
    // With 1000 already kept, the next one pushes out the oldest and adds one to dropped.
    if (state.kept.size() == kHeldNotices) {
        state.kept.pop_front();
        ++state.dropped;
    }
    state.kept.push_back(std::move(text));
}

void HoldNotices() {
    NoticeState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.held = true;
}

void ReleaseNotices() {
    NoticeState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.held = false;
    if (state.dropped > 0) {
        Write(Stamped(std::to_string(state.dropped) +
                      " older notices were dropped while the screen held the terminal"));
    }
    for (const std::string& text : state.kept) Write(text);
    state.kept.clear();
    state.dropped = 0;
}

}  // namespace platform
