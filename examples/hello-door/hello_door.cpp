// hello-door: the smallest door on the Porticora kit. It greets the caller by
// name, asks one line, shows the time left and returns to the BBS.
//
//   hello-door [NODE_DIRECTORY | DROP_FILE]
#include <porticora/porticora.h>

#include <cstring>

// This door's one errorlevel for the BBS (the kit's own are 0-5), and its
// reason in the sysop's log.
constexpr int16_t kBackToBbs = 10;
constexpr DoorErrorlevelReason kReasons[] = {{kBackToBbs, "caller returned to the BBS"}};

int main(int argc, char** argv) {
    porticora::install_real_services();
    door_state.errorlevel_reasons = kReasons;
    door_state.errorlevel_reason_count = 1;
    if (argc > 1) {
        // Where the BBS left the drop file; a path too long for the field is
        // refused at start-up rather than cut to some other directory.
        std::strncpy(door_state.drop_file_dir, argv[1], sizeof door_state.drop_file_dir - 1);
        if (std::strlen(argv[1]) >= sizeof door_state.drop_file_dir) door_state.drop_file_arg_too_long = argv[1];
    }
    door_init();  // reads the drop file: door_state knows the caller from here on
    door_printf("Hello, %s, and welcome to %s!\n\r", door_state.user_name, door_state.bbs_name);
    door_send_string("What brings you here today? ");
    char answer[41];
    door_input_line(answer, sizeof answer - 1, ' ', 255);
    door_printf("\"%s\" - thank you. You have %d minutes left.\n\r", answer, door_state.minutes_left);
    door_exit(kBackToBbs, kKeepLine);  // the drop file is written back first
}
