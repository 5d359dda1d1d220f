#include "cli/program.h"

#include <sstream>
#include <utility>

namespace quelmar::cli {

Program::Program(std::string name, const std::string& description, const std::string& version)
    : name_(std::move(name)), app_(description, name_) {
    app_.set_version_flag("--version", name_ + " " + version, "Print the version and exit");
    app_.set_help_flag("-h,--help", "Print this help and exit");
    app_.allow_windows_style_options(false);
}

std::optional<Answer> Program::Parse(int argc, const char* const* argv,
                                     const std::function<void()>& check) {
    try {
        app_.parse(argc, argv);
        if (check) {
            check();
        }
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) { // --help, --version
            std::ostringstream out;
            std::ostringstream err;
            app_.exit(e, out, err);
            return Answer{0, out.str(), err.str()};
        }
        return Usage(e.what());
    }
    return std::nullopt;
}

Answer Program::Usage(const std::string& what) const {
    return Answer{
        2, {}, name_ + ": " + what + "\nTry '" + name_ + " --help' for more information.\n"};
}

} // namespace quelmar::cli
