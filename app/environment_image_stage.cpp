// The build's first stage: the environment image made in a fresh runtime,
// with the texts the boot and the built-in words lex recorded in the order
// they lex them.
#include "app/startup.h"

#include <string>

#include "runtime/environment/environment.h"
#include "runtime/memory/collector_hook.h"

namespace qor::rt {

std::vector<uint8_t> make_environment_image(std::span<const environment::image::SourceText> sources) {
    collector::WithoutStress quiet;  // this stage runs nothing: nothing to collect
    std::vector<std::string> boot_texts;
    environment::record_boot_texts(&boot_texts);
    boot();
    environment::define_builtins();
    environment::record_boot_texts(nullptr);
    return environment::image::write(boot_texts, sources);
}

}  // namespace qor::rt
