#include "command_line/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "common/standard_output.h"
#include "common/status.h"

namespace trainer {

int CommandLineError(const CLI::App& app, const std::string& message) {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", app.get_name().c_str(), message.c_str(),
               app.get_name().c_str());
  return kUsageStatus;
}

namespace {

// CLI11 takes the next argument as an option's value even when it is another
// option ("--model --rounds 3" would read a model directory "--rounds"), and
// after an empty "--name=" too, so a value that starts with "--" has to be given
// as "--name=--value".
Status MissingValue(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (!arg.starts_with("--")) continue;
    const std::size_t equals = arg.find('=');
    const std::string name(arg.substr(0, equals));
    const CLI::Option* option = app.get_option_no_throw(name);
    if (option == nullptr || option->get_items_expected_min() == 0) continue;
    if (equals != std::string_view::npos) {
      if (equals + 1 == arg.size()) return Status::Failure("option " + name + " needs a value");
      continue;
    }
    if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--")) {
      return Status::Failure("option " + name + " needs a value");
    }
    ++i;
  }
  return {};
}

// CLI11's messages in the tools' words: the option or argument first.
std::string Reworded(const CLI::App& app, const CLI::ParseError& error) {
  const std::vector<std::string> extras = app.remaining();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extras.empty()) {
    const std::string& extra = extras.front();
    if (!extra.starts_with("-")) return "unexpected argument '" + extra + "'";
    return "unknown option " + extra.substr(0, extra.find('='));
  }
  const std::string what = error.what();
  const std::string option = what.substr(0, what.find(':'));
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    if (what.ends_with(" missing")) return "option " + option + " needs a value";
    if (what.find("At Most") != std::string::npos) return "option " + option + " is given twice";
  }
  // Messages of WholeNumber: "--name: needs ...".
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr && what.starts_with("--")) {
    return "option " + option + what.substr(option.size() + 1);
  }
  return what;
}

}  // namespace

namespace {

constexpr char kWholeNumberName[] = "whole number";

// check() marks a validator as one that leaves the text alone; WholeNumber's
// rewriting is what makes the option take the number it checked.
void LetWholeNumbersRewrite(CLI::App& app) {
  for (CLI::Option* option : app.get_options()) {
    try {
      option->get_validator(kWholeNumberName)->non_modifying(false);
    } catch (const CLI::OptionNotFound&) {
      // An option of another kind.
    }
  }
}

}  // namespace

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  LetWholeNumbersRewrite(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    WriteStandardOutput(app.help());
    return 0;
  } catch (const CLI::ParseError& error) {
    const Status missing = MissingValue(app, argc, argv);
    return CommandLineError(app, missing.ok() ? Reworded(app, error) : missing.message());
  }
  if (const Status missing = MissingValue(app, argc, argv); !missing.ok()) {
    return CommandLineError(app, missing.message());
  }
  return std::nullopt;
}

CLI::Validator WholeNumber(unsigned long long minimum, unsigned long long maximum) {
  return CLI::Validator(
      [minimum, maximum](std::string& text) -> std::string {
        unsigned long long value = 0;
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (failure == std::errc() && end == text.data() + text.size() && value >= minimum &&
            value <= maximum) {
          text = std::to_string(value);
          return {};
        }
        return "needs a whole number from " + std::to_string(minimum) + " to " +
               std::to_string(maximum) + ", not '" + text + "'";
      },
      "", kWholeNumberName);
}

void AddInputCaps(CLI::App& app, std::initializer_list<FileCap> caps) {
  std::string text = app.get_footer();
  while (text.ends_with('\n')) text.pop_back();
  if (!text.empty()) text += "\n\n";
  text += "Every file read must be a regular file, at most:\n";
  for (const FileCap& cap : caps) {
    text += "  " + std::string(cap.kind) + ": " + CapText(cap);
    if (cap.kind == kImageFileCap.kind) {
      text += ", and " + std::to_string(kMaxImagePixels) + " pixels (16384 x 16384)";
    }
    text += "\n";
  }
  app.footer(text);
}

bool ParseFinite(const std::string& text, double& value) {
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

CLI::Validator FiniteNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double value = 0;
        return ParseFinite(text, value) ? "" : "needs a finite number, not '" + text + "'";
      },
      "", "number");
}

CLI::Validator DecimalNumber(double above, double atMost) {
  return CLI::Validator(
      [above, atMost](std::string& text) -> std::string {
        double value = 0;
        if (ParseFinite(text, value) && value > above && value <= atMost) return {};
        char range[80];
        std::snprintf(range, sizeof range, "needs a number above %g and at most %g, not '", above,
                      atMost);
        return range + text + "'";
      },
      "", "number");
}

}  // namespace trainer
