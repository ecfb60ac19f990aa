// A received message taken apart as a run takes it: its fault, its body text, what it
// reports when it is a delivery report, and the decoded content of every part.
#include "costbound.h"
#include "inputfile.h"
#include "mail/receivedmessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fuzz::InputFile file;
    file.write(data, size);
    Fuzz::CostBound bound(size);
    const Mail::ReceivedMessage message(file.fd());
    (void)message.fault();
    (void)message.bodyLines();
    (void)message.deliveryReport();
    std::size_t decoded = 0;
    for (const Mail::ReceivedMessage::Part& part : message.parts()) {
        if (part.writeContent)
            (void)part.writeContent([&decoded](const char*, std::size_t length) {
                decoded += length;
                return true;
            });
    }
    return 0;
}
