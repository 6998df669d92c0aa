// tessaro --info: the measures of models on standard output, no window.
#ifndef INFO_COMMAND_H
#define INFO_COMMAND_H

// tessaro --info [--json] FILE...: each model's measures on standard output,
// without a display or the toolkit's windowing.
namespace InfoCommand {

// The whole command from the raw arguments: 0 when every file loads, 1 when
// one does not (the others still reported), 2 for a usage error.
int run(int argc, char** argv);

}  // namespace InfoCommand

#endif  // INFO_COMMAND_H
