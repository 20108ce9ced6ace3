// The configuration values' converters: YAML value files to the service's
// JSON text (yaml_json) and stored JSON to the YAML users see (json_yaml),
// each with the round trip through the other as its oracle.
#include <string>

#include "cli/config_manage/convert.h"
#include "fuzz_support.h"
#include "robot-libs/utils/text.h"

using tallowin::cli::config_manage::jsonToYamlBytes;
using tallowin::cli::config_manage::yamlToJsonBytes;
using namespace tallowin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = AsText(data, size);
#if defined(TALLOWIN_FUZZ_YAML)
  // YAML -> JSON -> YAML -> JSON gives the same JSON.
  auto json = yamlToJsonBytes(in);
  if (!json.ok()) return 0;
  Check(tallowin::ValidUtf8(*json), "yamlToJsonBytes wrote text that is not UTF-8", *json);
  auto yaml = jsonToYamlBytes(*json);
  Check(yaml.ok(), "jsonToYamlBytes refused what yamlToJsonBytes wrote", *json + "\n" + yaml.error().message());
  auto back = yamlToJsonBytes(*yaml);
  Check(back.ok(), "yamlToJsonBytes refused what jsonToYamlBytes wrote", *yaml + "\n" + back.error().message());
  Check(*back == *json, "the YAML shown does not read back as the stored JSON", *json + "\n" + *yaml + "\n" + *back);
#else
  // JSON -> YAML -> JSON -> YAML -> JSON gives the same JSON both times (for
  // a JSON object or null, the only values a value file can hold). The first
  // YAML may differ from the second: a number written with a fraction that
  // is whole (1e6) is stored as 1000000 once it came through YAML.
  auto yaml = jsonToYamlBytes(in);
  if (!yaml.ok()) return 0;
  Check(tallowin::ValidUtf8(*yaml), "jsonToYamlBytes wrote text that is not UTF-8", *yaml);
  auto json = yamlToJsonBytes(*yaml);
  if (!json.ok()) {
    // A list or a single value at the top is refused by design.
    Check(json.error().message().find("the top level must be a mapping") != std::string::npos,
          "yamlToJsonBytes refused what jsonToYamlBytes wrote", *yaml + "\n" + json.error().message());
    return 0;
  }
  auto again = jsonToYamlBytes(*json);
  Check(again.ok(), "jsonToYamlBytes refused what yamlToJsonBytes wrote", *json);
  auto back = yamlToJsonBytes(*again);
  Check(back.ok() && *back == *json, "the stored JSON does not read back through YAML",
        *yaml + "\n" + *json + "\n" + *again);
#endif
  return 0;
}
