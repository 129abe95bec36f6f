/*
 * Turns the parsed commands of a SeedLink 4 client into Outcomes, filling one TransferRequest on
 * the way. Handle takes INFO and BYE in either phase and passes other non-empty commands to
 * Handshake until the transfer starts. A matching STATION must come before SELECT, DATA and FETCH:
 * SELECT adds selectors and may fix the session's data format, while DATA and FETCH set the
 * position, the times and the mode. Start, reached by END or ENDFETCH, completes the request from
 * what these left. A refused command answers ERROR and the handshake goes on.
 */
#include "talo/seedlink/Session4.h"

#include <cctype>
#include <utility>

#include "talo/archive/Records.h"
#include "talo/seedlink/Info4.h"
#include "talo/seedlink/Selectors.h"

namespace talo::seedlink {

namespace {

constexpr std::string_view kOk = "OK\r\n";
// Longer than any station ID pattern of this station's codes and wildcards.
constexpr std::size_t kLongestStationPattern = 64;

Outcome Answer(std::string text) {
    Outcome outcome;
    outcome.messages.push_back(std::move(text));
    return outcome;
}

Outcome Ok() {
    return Answer(std::string(kOk));
}

// SeedLink 4's refusal: its code, then why, on one line.
Outcome Refused(std::string_view code, std::string_view why) {
    return Answer("ERROR " + std::string(code) + " " + std::string(why) + "\r\n");
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::toupper is undefined for negative values other than EOF, so a byte above 127 must
        // be cast where char is signed.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The identity is kept by reference, so the caller's object must outlive the session.
Session4::Session4(const ServerIdentity& identity, StateSource state)
    : identity_(identity),
      state_(std::move(state)),
      stationId_(StationId(identity.codes.network, identity.codes.station)) {}

Outcome Session4::Handle(const Command& command) {
    switch (command.verb) {
        case Verb::kEmpty:
            return {};
        case Verb::kBye:
            return Outcome{{}, false, true};
        case Verb::kInfo:
            return Info(command.arguments);
        default:
            break;
    }
    if (transferring_) return {};
    return Handshake(command);
}

Outcome Session4::Handshake(const Command& command) {
    const std::vector<std::string>& arguments = command.arguments;
    switch (command.verb) {
        case Verb::kHello:
            return Answer(HelloText(identity_));
        case Verb::kSlproto:
            // Repeating SLPROTO 4.0 is answered OK; other versions are refused, as nothing here
            // leads back to 3.1.
            if (arguments.size() == 1 && arguments[0] == "4.0") return Ok();
            return Refused("UNEXPECTED", "this session speaks SeedLink 4.0");
        case Verb::kUserAgent: {
            // Cleared first, so a second USERAGENT replaces the first and one without arguments
            // empties it.
            userAgent_.clear();
            for (const std::string& word : arguments) {
                userAgent_ += (userAgent_.empty() ? "" : " ") + word;
            }
            return Ok();
        }
        case Verb::kGetCapabilities:
            return Answer(std::string(kCapabilities) + "\r\n");
        case Verb::kAuth:
            return Refused("UNSUPPORTED", "this station asks no authentication");
        case Verb::kStation: {
            // Cleared before the checks, so after a refused STATION, a repeated one included,
            // SELECT, DATA and FETCH are refused too. END looks at anyStation_ instead, which
            // stays set once a STATION has matched.
            chosen_ = false;
            // The length is checked before the match, so CodeMatches runs on, and the refusal
            // after it echoes, at most 64 characters.
            if (arguments.size() != 1 || arguments[0].size() > kLongestStationPattern) {
                return Refused("ARGUMENTS", "STATION takes one station ID or pattern, as " +
                                                stationId_ + " or XX_*");
            }
            if (!CodeMatches(arguments[0], stationId_)) {
                return Refused("ARGUMENTS", "no station here matches " + arguments[0] +
                                                " (this server has " + stationId_ + ")");
            }
            if (anyStation_) return Refused("UNEXPECTED", stationId_ + " was chosen before");
            chosen_ = anyStation_ = true;
            return Ok();
        }
        case Verb::kSelect:
            if (!chosen_) return Refused("UNEXPECTED", "no STATION before chose a station");
            return Select(arguments);
        case Verb::kData:
        case Verb::kFetch:
            if (!chosen_) return Refused("UNEXPECTED", "no STATION before chose a station");
            return Data(command);
        case Verb::kEnd:
            return Start(false);
        case Verb::kEndFetch:
            return Start(true);
        case Verb::kCat:
            return Refused("UNSUPPORTED", "CAT is SeedLink 3's: INFO STATIONS lists the stations");
        case Verb::kTime:
            return Refused("UNSUPPORTED", "TIME is SeedLink 3's: DATA -1 BEGIN END asks a window");
        default:
            return Refused("UNSUPPORTED", "no such command");
    }
}

Outcome Session4::Select(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        return Refused("ARGUMENTS", "SELECT takes one pattern, as *_E_H_? or *.3D");
    }
    const std::optional<StreamSelector> selector = ParseStreamSelector(arguments[0]);
    if (!selector) {
        return Refused("ARGUMENTS", "no stream pattern: " + arguments[0] +
                                        " (LOC_B_S_SS, then .FORMAT or :FILTER, as *_H_Z.3D)");
    }
    // Negative selectors count too: the 64th is taken, the 65th refused. The check stands before
    // the format is settled, so a SELECT refused here cannot fix format_.
    if (request_.streams.size() >= kMostSelectors) {
        return Refused("LIMIT", "at most " + std::to_string(kMostSelectors) + " SELECT a station");
    }
    // A negative selector does not bear on the format: it skips this block and is just added to
    // the request.
    if (!selector->negative) {
        Format wanted = Format::kEither;
        if (selector->filter == "3") {
            wanted = Format::kMiniSeed3;
        } else if (selector->filter == "NATIVE") {
            wanted = Format::kMiniSeed2;
        } else {
            // Without one of the two filters above, the format part decides. With ".3D" `three`
            // alone is true, so miniSEED 3 is wanted; a pattern that matches both leaves kEither,
            // and a later SELECT can still settle the format.
            const bool two = FormatMatches(*selector, "2D");
            const bool three = FormatMatches(*selector, "3D");
            if (!two && !three) {
                return Refused("ARGUMENTS", "no stream of format " + selector->format +
                                                " (the station's are 2D and 3D)");
            }
            if (two != three) wanted = two ? Format::kMiniSeed2 : Format::kMiniSeed3;
        }
        if (wanted != Format::kEither && format_ != Format::kEither && wanted != format_) {
            return Refused("UNSUPPORTED", std::string("one data format a connection: miniSEED ") +
                                              (format_ == Format::kMiniSeed3 ? "3" : "2") +
                                              " was chosen");
        }
        // The first selector that names one format fixes it for the session; kEither must not
        // overwrite it, or a later SELECT could switch formats.
        if (wanted != Format::kEither) format_ = wanted;
    }
    request_.streams.push_back(*selector);
    return Ok();
}

Outcome Session4::Data(const Command& command) {
    const std::vector<std::string>& arguments = command.arguments;
    if (arguments.size() > 3)
        return Refused("ARGUMENTS", "DATA and FETCH take [SEQ [BEGIN [END]]]");
    // The arguments are parsed into locals and stored after the last check, so a refused DATA or
    // FETCH leaves the earlier request as it was.
    std::optional<std::int64_t> number;
    // ALL, in upper or lower case, leaves the number empty, just as no argument does.
    if (!arguments.empty() && !SameLetters(arguments[0], "ALL")) {
        number = ParseNumber(arguments[0]);
        if (!number) {
            return Refused(
                "ARGUMENTS",
                "a sequence number is decimal, or -1 for the next record: " + arguments[0]);
        }
    }
    std::optional<std::int64_t> begin_ns;
    std::optional<std::int64_t> end_ns;
    // Argument 1 is BEGIN and argument 2 END; the size check above keeps i at 2 or less.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::optional<std::int64_t> time = ParseIsoTime(arguments[i]);
        if (!time) {
            return Refused("ARGUMENTS",
                           "a time is UTC, as 2026-03-27T14:37:00.5Z: " + arguments[i]);
        }
        (i == 1 ? begin_ns : end_ns) = time;
    }
    // Equal times pass: a window may begin and end at the same instant.
    if (begin_ns && end_ns && *end_ns < *begin_ns) {
        return Refused("ARGUMENTS", "the window ends before it begins");
    }
    // An accepted command replaces the number and both times together, so an END time from an
    // earlier DATA does not linger when the new one has none.
    number_ = number;
    request_.begin_ns = begin_ns;
    request_.end_ns = end_ns;
    // FETCH stays dial-up even with an END time, which is still kept in end_ns; for DATA the END
    // time is what makes a window.
    if (command.verb == Verb::kFetch) {
        request_.mode = TransferMode::kDialUp;
    } else {
        request_.mode = end_ns ? TransferMode::kWindow : TransferMode::kRealTime;
    }
    return Ok();
}

Outcome Session4::Start(bool fetch) {
    if (!anyStation_) return Refused("UNEXPECTED", "no STATION chose a station of this server");
    // ENDFETCH overrides the mode that DATA chose but keeps its number and times. With no DATA or
    // FETCH before, END runs with the request's defaults, in real time.
    if (fetch) request_.mode = TransferMode::kDialUp;
    request_.stationId = stationId_;
    request_.format =
        format_ == Format::kMiniSeed3 ? PacketFormat::kMiniSeed3 : PacketFormat::kMiniSeed2;
    // The number is placed here and not in Data, because a SELECT after DATA may still change the
    // format, and with it the numbering meant. DATA 500 gives sequence 500 in miniSEED 2, or live
    // record 500 in miniSEED 3. A negative number, such as -1, sets neither field.
    if (number_ && *number_ >= 0) {
        const auto number = static_cast<std::uint64_t>(*number_);
        if (request_.format == PacketFormat::kMiniSeed3) {
            // The range test comes before the cast to 32 bits, which would otherwise cut a larger
            // number down to a wrong sequence.
            request_.number = number;
        } else if (number >= 1 && number <= archive::kLastSequence) {
            request_.sequence = static_cast<std::uint32_t>(number);
        }
    }
    transferring_ = true;
    Outcome outcome;
    outcome.startTransfer = true;
    return outcome;
}

Outcome Session4::Info(const std::vector<std::string>& arguments) const {
    // Calling an empty std::function throws, so without a source a default StationState is
    // reported. The source is asked again for each INFO, during the transfer too.
    const StationState state = state_ ? state_() : StationState{};
    return Answer(InfoPacket4(identity_, state, arguments, format_ == Format::kMiniSeed3));
}

}  // namespace talo::seedlink
