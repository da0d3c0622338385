// A Modbus/TCP server made with libmodbus, an implementation independent of both the tool
// and controller-sim, for the link test to be tried against. It serves ten holding registers
// (register r holds r + 1) to one client after another on 127.0.0.1, or answers every request
// with an exception. Like the other simulators it refuses to run where any network device but
// the loopback exists.
//
//   modbus-server --port N [--exception] [--lifetime S]
//
// Prints "READY" on standard output once it listens.
#include "only_loopback.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <modbus.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopping = 0;

void Stop(int) {
    stopping = 1;
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    bool exception = false;
    int lifetime = 60;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--port" && k + 1 < argc)
            port = std::atoi(argv[++k]);
        else if (arg == "--exception")
            exception = true;
        else if (arg == "--lifetime" && k + 1 < argc)
            lifetime = std::atoi(argv[++k]);
        else {
            std::fprintf(stderr, "usage: modbus-server --port N [--exception] [--lifetime S]\n");
            return 2;
        }
    }
    std::string seen;
    if (!velna::test::onlyLoopbackPresent(seen)) {
        std::fprintf(stderr, "modbus-server: REFUSED outside a private namespace (%s)\n",
                     seen.c_str());
        return 3;
    }
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    alarm(static_cast<unsigned>(lifetime));
    std::signal(SIGALRM, Stop);

    modbus_t* context = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t* registers = modbus_mapping_new(0, 0, 10, 0);
    if (context == nullptr || registers == nullptr)
        return 1;
    for (int r = 0; r < 10; ++r)
        registers->tab_registers[r] = static_cast<uint16_t>(r + 1);
    const int listening = modbus_tcp_listen(context, 1);
    if (listening < 0) {
        std::fprintf(stderr, "modbus-server: listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);

    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!stopping) {
        int client = listening;
        if (modbus_tcp_accept(context, &client) < 0)
            break;
        while (!stopping) {
            const int length = modbus_receive(context, query);
            if (length < 0)
                break; // the client went, or a signal came
            if (length == 0)
                continue; // a request for another unit
            if (exception)
                modbus_reply_exception(context, query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
            else
                modbus_reply(context, query, length, registers);
        }
        close(client);
    }
    close(listening);
    modbus_mapping_free(registers);
    modbus_free(context);
    return 0;
}
