// A ".trig" file as the flow-chart editor imports it: the input is the stream "Braxel.xml" of a
// zip container on disk.  A file that is refused leaves the open chart as it was and says why;
// a chart that is read is exported and imported again to the same chart text.
#include <cstdlib>

#include "Views/Braxel/core/ChartController.h"
#include "common/flowchart/ChartDocument.h"
#include "fuzz/file_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzzfile::ZipWithStream("in.trig", flowchart::kChartStreamName, data, size);
    flowchart::ChartController chart;
    const std::wstring before = flowchart::WriteChartText(chart.GetChart());
    std::wstring error;
    if (!chart.ImportFile(platform::PathToWide(file), &error)) {
        if (error.empty() || flowchart::WriteChartText(chart.GetChart()) != before) std::abort();
        return 0;
    }
    const std::wstring text = flowchart::WriteChartText(chart.GetChart());
    const std::wstring out = platform::PathToWide(fuzzfile::Scratch() / "out.trig");
    if (!chart.ExportFile(out, &error)) std::abort();
    flowchart::ChartController again;
    if (!again.ImportFile(out, &error) || flowchart::WriteChartText(again.GetChart()) != text)
        std::abort();
    return 0;
}
