/*
 * Turns a client's command lines, one at a time, into an Outcome: the messages to send back and
 * whether the transfer starts. Handle parses each line and either passes it to the Session4
 * object, once SLPROTO 4.0 has been accepted, or works it out here for SeedLink 3. In the
 * handshake STATION, SELECT and DATA, FETCH or TIME build up request_, which the caller reads
 * through Request. When transferring_ is set, the SeedLink 3 side acts only on INFO and BYE.
 */
#include "talo/seedlink/Session.h"

#include <utility>

#include "talo/seedlink/Packets.h"
#include "talo/seedlink/Session4.h"

namespace talo::seedlink {

namespace {

constexpr std::string_view kOk = "OK\r\n";
constexpr std::string_view kError = "ERROR\r\n";
// STATION's codes: a station code has at most five letters, a network two;
// with the wildcards a little more, never more than this.
constexpr std::size_t kLongestCodePattern = 10;

}  // namespace

std::string HelloText(const ServerIdentity& identity) {
    // The capabilities after "::" are the ones this server has.
    return std::string(kHelloVersion) + " (" + identity.software +
           ") :: " + std::string(kCapabilities) + "\r\n" + identity.organisation + "\r\n";
}

Session::Session(const ServerIdentity& identity, StateSource state, UtcClock now)
    : identity_(identity), state_(std::move(state)), now_(std::move(now)) {}

Session::~Session() = default;

// After the switch to version 4 this object's own transferring_ and request_ are no longer
// updated, so the accessors must ask v4_ first.
bool Session::Transferring() const {
    return v4_ ? v4_->Transferring() : transferring_;
}

const TransferRequest& Session::Request() const {
    return v4_ ? v4_->Request() : request_;
}

std::string Session::UserAgent() const {
    return v4_ ? v4_->UserAgent() : std::string();
}

std::string Session::Hello() const {
    return HelloText(identity_);
}

// Version 4.0 is granted only while spoke_ is false. HELLO, INFO and empty lines leave it false;
// any other handshake command sets it, a refused SLPROTO included, so "SLPROTO 4.0" after "SLPROTO
// 3.1" gets ERROR. A wrong number of arguments leaves version empty, which is an ERROR too.
Outcome Session::Slproto(const Command& command) {
    Outcome outcome;
    const std::string version = command.arguments.size() == 1 ? command.arguments[0] : "";
    if (version == "4.0" && !spoke_) {
        v4_ = std::make_unique<Session4>(identity_, state_);
        outcome.messages.emplace_back(kOk);
    } else {
        // The versions of 3 it speaks are those it spoke before the client asked.
        outcome.messages.emplace_back(version == "3.0" || version == "3.1" ? kOk : kError);
    }
    spoke_ = true;
    return outcome;
}

std::string Session::Catalogue() const {
    std::string network = identity_.codes.network;
    std::string station = identity_.codes.station;
    // Fixed-width columns: a one-letter network gets one space, a three-letter station two, and a
    // longer code is cut.
    network.resize(2, ' ');
    station.resize(5, ' ');
    return network + " " + station + " " + identity_.organisation + "\r\nEND\r\n";
}

// Builds the new request aside and stores it only when every argument has parsed, so a false
// return leaves request_ as it was.
bool Session::TakeTransfer(const Command& command) {
    const std::vector<std::string>& arguments = command.arguments;
    if (arguments.size() > 2) return false;
    TransferRequest request;
    // Selectors sent earlier carry over; a sequence or time from an earlier DATA, FETCH or TIME
    // does not.
    request.selectors = request_.selectors;
    if (command.verb == Verb::kTime) {
        if (arguments.empty()) return false;
        request.mode = TransferMode::kWindow;
        request.begin_ns = ParseTime(arguments[0]);
        if (!request.begin_ns) return false;
        if (arguments.size() == 2) {
            request.end_ns = ParseTime(arguments[1]);
            // An end equal to the begin is accepted; without a second argument end_ns stays unset.
            if (!request.end_ns || *request.end_ns < *request.begin_ns) return false;
        }
    } else {
        request.mode =
            command.verb == Verb::kFetch ? TransferMode::kDialUp : TransferMode::kRealTime;
        if (!arguments.empty()) {
            request.sequence = ParseSequence(arguments[0]);
            if (!request.sequence) return false;
        }
        if (arguments.size() == 2) {
            request.begin_ns = ParseTime(arguments[1]);
            if (!request.begin_ns) return false;
        }
    }
    request_ = std::move(request);
    return true;
}

std::optional<std::vector<std::string>> Session::Info(
    const std::vector<std::string>& arguments) const {
    if (arguments.size() != 1) return std::nullopt;
    const StationState state = state_ ? state_() : StationState{};
    const std::optional<std::string> xml = InfoXml(identity_, state, arguments[0]);
    if (!xml) return std::nullopt;
    return InfoPackets(identity_, *xml, now_());
}

// The order of the checks matters: INFO and BYE come before the transferring_ test so that they
// work during a transfer, and INFO comes before spoke_ is set.
Outcome Session::Handle(std::string_view line) {
    const Command command = ParseCommand(line);
    if (v4_) return v4_->Handle(command);
    if (command.verb == Verb::kEmpty) return {};
    if (command.verb == Verb::kBye) return Outcome{{}, false, true};
    if (command.verb == Verb::kInfo) {
        std::optional<std::vector<std::string>> packets = Info(command.arguments);
        if (packets) return Outcome{std::move(*packets), false, false};
        // A failed INFO goes unanswered here, which keeps an ERROR line out of the packet stream.
        if (transferring_) return {};
        return Outcome{{std::string(kError)}, false, false};
    }
    if (transferring_) return {};
    if (command.verb == Verb::kSlproto) return Slproto(command);
    if (command.verb != Verb::kHello) spoke_ = true;
    return HandshakeCommand(command);
}

Outcome Session::HandshakeCommand(const Command& command) {
    Outcome outcome;
    const auto answer = [&outcome](bool ok) {
        outcome.messages.emplace_back(ok ? kOk : kError);
        return outcome;
    };
    const std::vector<std::string>& arguments = command.arguments;
    switch (command.verb) {
        case Verb::kHello:
            outcome.messages.push_back(Hello());
            return outcome;
        case Verb::kCat:
            outcome.messages.push_back(Catalogue());
            return outcome;
        case Verb::kStation: {
            multiStation_ = true;
            // Cleared before the arguments are checked, so after a malformed STATION too, SELECT
            // and DATA get ERROR until a STATION is accepted.
            stationAccepted_ = false;
            if (arguments.empty() || arguments.size() > 2) return answer(false);
            for (const std::string& argument : arguments) {
                if (argument.size() > kLongestCodePattern) return answer(false);
            }
            const bool station = CodeMatches(arguments[0], identity_.codes.station);
            const bool network =
                arguments.size() < 2 || CodeMatches(arguments[1], identity_.codes.network);
            stationAccepted_ = station && network;
            // Stays true once a station has matched: a later refused STATION leaves the accepted
            // one's request_ alone, and END can still start it.
            anyStation_ = anyStation_ || stationAccepted_;
            // An accepted STATION starts afresh, dropping selectors given before it.
            if (stationAccepted_) request_ = TransferRequest{};
            return answer(stationAccepted_);
        }
        case Verb::kSelect: {
            if (multiStation_ && !stationAccepted_) return answer(false);
            if (arguments.empty()) {
                request_.selectors.clear();
                return answer(true);
            }
            if (arguments.size() > 1) return answer(false);
            const std::optional<Selector> selector = ParseSelector(arguments[0]);
            if (!selector || request_.selectors.size() >= kMostSelectors) return answer(false);
            request_.selectors.push_back(*selector);
            return answer(true);
        }
        case Verb::kData:
        case Verb::kFetch:
        case Verb::kTime: {
            // After a STATION, these commands are answered and only recorded; END starts the
            // transfer.
            if (multiStation_) {
                if (!stationAccepted_) return answer(false);
                return answer(TakeTransfer(command));
            }
            // Uni-station mode: an action, no answer; wrong arguments are answered.
            if (!TakeTransfer(command)) return answer(false);
            transferring_ = true;
            outcome.startTransfer = true;
            return outcome;
        }
        case Verb::kEnd:
            if (multiStation_ && !anyStation_) return answer(false);
            // A station given no DATA, FETCH or TIME gets its records as they come.
            transferring_ = true;
            outcome.startTransfer = true;
            return outcome;
        default:
            return answer(false);
    }
}

}  // namespace talo::seedlink
