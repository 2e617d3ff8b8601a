// A provider module of the tests' own, loaded through the class registration like the real one.
// Providers:
//   Echo    one row: PROVIDER, COMMAND, PARAMS (joined by ','), SETTINGS (key=value;...), RESETS
//           (reset calls seen so far by this server object)
//   Refuse  refuses every statement with "Refused: <command text>"
// create() needs the key Database, and fails with the value of FailCreate when that key is set.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/DataPacket.h"
#include "protocol/PacketWriter.h"
#include "protocol/ProviderModuleApi.h"

#ifndef TEST_PROVIDER_ABI_VERSION
// The guard lets a build define another value, so the same source can also yield a module whose
// table reports a different ABI version.
#define TEST_PROVIDER_ABI_VERSION CLIENTPICK_PROVIDER_ABI_VERSION
#endif

namespace {

using clientpick::packet::FieldDesc;
using clientpick::packet::FieldKind;

// One per successful create(), owned by the caller as an opaque handle until destroy(). The
// settings stay in the order they were passed, repeated keys included, which is the order Echo
// reports.
struct Server {
    std::vector<std::pair<std::string, std::string>> settings;
    int resets = 0;
};

// The malloc'ed copy must go back through releaseBuffer(). The extra byte keeps the request above
// zero for empty text; it is neither written nor counted, so readers must go by size and not look
// for a terminator.
void fill(ClientPickBuffer* buffer, const std::string& text)
{
    buffer->size = text.size();
    buffer->data = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(buffer->data, text.data(), text.size());
}

void* create(const ClientPickSetting* settings, size_t count, ClientPickBuffer* error)
{
    auto* server = new Server;
    bool database = false;
    for (size_t i = 0; i < count; ++i) {
        server->settings.emplace_back(settings[i].key, settings[i].value);
        database = database || std::strcmp(settings[i].key, "Database") == 0;
        // The loop stops here at once, while a missing Database is noticed only after it, so
        // FailCreate wins wherever it stands among the settings.
        if (std::strcmp(settings[i].key, "FailCreate") == 0) {
            fill(error, settings[i].value);
            delete server;
            return nullptr;
        }
    }
    if (!database) {
        fill(error, "Database is not set");
        delete server;
        return nullptr;
    }
    return server;
}

int getRecords(void* handle, const char* provider, int32_t, int32_t options, const char* commandText,
    size_t commandTextSize, const char* const* params, size_t paramCount, const char*, size_t, int32_t* recsOut,
    ClientPickBuffer* packet, ClientPickBuffer*, ClientPickBuffer* error)
{
    auto* server = static_cast<Server*>(handle);
    const std::string command(commandText, commandTextSize);
    // Tested before the provider name, so a reset counts for Refuse and unknown names too. It
    // returns success with no records and leaves the packet untouched.
    if (options & clientpick::packet::kOptionReset) {
        ++server->resets;
        *recsOut = 0;
        return 0;
    }
    if (std::strcmp(provider, "Refuse") == 0) {
        fill(error, "Refused: " + command);
        return 1;
    }
    if (std::strcmp(provider, "Echo") != 0) {
        fill(error, std::string("Unknown provider ") + provider);
        return 1;
    }
    std::string joinedParams;
    for (size_t i = 0; i < paramCount; ++i)
        joinedParams += (i ? "," : "") + std::string(params[i]);
    std::string joinedSettings;
    // Each pair ends in a semicolon, the last one too: "Database=x;Mode=y;". The parameters have
    // commas only in between.
    for (const auto& [key, value] : server->settings)
        joinedSettings += key + "=" + value + ";";
    auto text = [](const char* name) { return FieldDesc { name, FieldKind::String, 200, false, 0, std::nullopt }; };
    clientpick::packet::PacketWriter w(0,
        { text("PROVIDER"), text("COMMAND"), text("PARAMS"), text("SETTINGS"),
            FieldDesc { "RESETS", FieldKind::Integer, 0, false, 0, std::nullopt } });
    // The values must be added in the order of the field list above.
    w.beginRow();
    w.addText(provider);
    w.addText(command);
    w.addText(joinedParams);
    w.addText(joinedSettings);
    w.addInt(server->resets);
    w.endRow();
    fill(packet, w.finish());
    *recsOut = 1;
    return 0;
}

void releaseBuffer(ClientPickBuffer* buffer)
{
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->size = 0;
}

void destroy(void* server)
{
    delete static_cast<Server*>(server);
}

const ClientPickProviderApi kApi = { TEST_PROVIDER_ABI_VERSION, create, getRecords, releaseBuffer, destroy, nullptr };

} // namespace

// C linkage keeps the name unmangled and default visibility exports it, so it can be looked up by
// name. The table is static, and callers must not free it.
extern "C" __attribute__((visibility("default"))) const ClientPickProviderApi* ClientPickProvider_GetApi(void)
{
    return &kApi;
}
