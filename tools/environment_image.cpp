// The build's first stage: lexes the environment library's sources, in the
// order of environment/startup.list, into the image the executable carries
// (runtime/environment/image.h), after the fixed texts the boot lexes, and
// writes it out as a C++ source file.
//
//   environment_image <startup.list> <source dir> <output .cpp>
//
// The list names one source per line, relative to the source directory;
// blank lines and lines starting with # are skipped.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/startup.h"
#include "runtime/environment/image.h"
#include "runtime/core/error_fire.h"

namespace qor::environment::image {

// This stage lexes the sources itself: it carries no image.
std::span<const uint8_t> embedded() { return {}; }

}  // namespace qor::environment::image

namespace {

using qor::environment::image::SourceText;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<SourceText> read_sources(const std::string& list, const std::string& root) {
    std::vector<SourceText> sources;
    std::istringstream lines(read_file(list));
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string name = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
        sources.push_back({name, read_file(root + "/" + name)});
    }
    return sources;
}

// The image as an array of a generated C++ file.
std::string as_cpp(const std::vector<uint8_t>& bytes) {
    std::string out =
        "// Generated from environment/startup.list by tools/environment_image.cpp: do not edit.\n"
        "#include \"runtime/environment/image.h\"\n\n"
        "namespace qor::environment::image {\n\nnamespace {\n\n"
        "alignas(16) const uint8_t bytes[] = {";
    char hex[8];
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i % 24 == 0) out += "\n";
        std::snprintf(hex, sizeof hex, "%u,", bytes[i]);
        out += hex;
    }
    out += "\n};\n\n}  // namespace\n\n";
    out += "std::span<const uint8_t> embedded() { return {bytes, " + std::to_string(bytes.size()) + "}; }\n\n";
    out += "}  // namespace qor::environment::image\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <startup.list> <source dir> <output .cpp>\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<SourceText> sources = read_sources(argv[1], argv[2]);
        const std::string cpp = as_cpp(qor::rt::make_environment_image(sources));
        std::ofstream out(argv[3], std::ios::binary);
        out << cpp;
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "environment image: %s\n", e.what());
        return 1;
    } catch (const qor::error::Raised& e) {
        std::fprintf(stderr, "environment image: a source does not load: %s\n",
                     std::string(qor::error::spelling(e.id)).c_str());
        return 1;
    }
    return 0;
}
