#pragma once
// The converter types the station reads through its own port protocol: type
// 0 (8-bit, one port), 3 (the printer-port converter, through COLLECT), 4
// (12-bit sign-magnitude), 5 and 7 (the multiplexed converters), 8 (12-bit
// left-justified with a calibrated delay) and 9 (the AD110 card). Types 1, 2
// and 6 go through their drivers (talo/drivers).
//
// The drivers (talo/drivers, a file each) do the port writes and reads of a
// conversion. The station's layer here takes the context: the driver chosen
// once from a table, the set-up with its messages, the average of a data
// point, type 5's echo and type 3's error line.

#include <cstdint>
#include <string>

#include "talo/drivers/LeftJustifiedConverter.h"
#include "talo/state/ConverterState.h"

namespace platform {
class Ports;
}
namespace talo {
struct StationSettings;
struct Talo;
}  // namespace talo

namespace talo::acquisition {

static_assert(kInitialConversionDelayCount == drivers::kInitialDelayCount,
              "the state starts type 8 with its routine's start count");

// The converter types served here: 0, 3, 4, 5, 7, 8 and 9.
bool IsPortConverterType(int type);

// The conversions a NORMAL data point of these types takes: one for type 4,
// SamplesPerDataPoint (at least one) for the others.
int PortConversionsPerPoint(const StationSettings& settings);
int PortConversionsPerPoint(int type, std::int16_t samplesPerDataPoint);

// The converter set-up of NORMAL mode for these types (nothing for 0, 4 and
// 5): type 3's printer port numbers checked, type 7's writes, type 8's port
// set-up and delay calibration, type 9's 8255 and gain with their lines and
// pauses. Ends the program on a gain the AD110 does not have, or a type-3
// seismometer address that is not a printer port number.
void SetUpPortConverter(Talo& talo, platform::Ports& ports, ConverterState& state);

// The NORMAL data point of the sampler's current seismometer (CurrentAddress,
// CurrentChannel of talo.sampling) for these types: the floor of the mean of
// its SamplesPerDataPoint conversions (type 4: one conversion), bounded to 16
// bits; type 5 echoes it to the board when the seismometer is the monitored
// one; type 3 reports a failing COLLECT to the sampler and goes on with the
// value word. A wait between status reads lets the sampler's wait go on.
std::int16_t PortConverterPoint(Talo& talo, platform::Ports& ports, ConverterState& state);

// The line of a failing COLLECT call: "Return code -2  from call to COLLECT rtn".
std::string CollectFailureText(int returnCode);
// Type 3's failing call as the loop shows it: the line on row 23, the beep,
// the line blanked again.
void ShowCollectFailure(Talo& talo, int returnCode);

// A converter type outside 0..9: "<type> is not a valid value for ADCTYPE -
// check options file" at the cursor, and the end of the program.
[[noreturn]] void ReportInvalidConverterType(Talo& talo);

}  // namespace talo::acquisition
