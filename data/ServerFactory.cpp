/*
 * Turns a class registration into a server object, either a module loaded into this process or a
 * server reached over HTTP. The registration's text values are checked here, and errors name the
 * section and file they come from, so a bad setting is reported before an HTTP server object is
 * built.
 */
#include "data/ServerFactory_p.h"

#include "data/ClassRegistration_p.h"
#include "data/FieldValue_p.h"
#include "data/HttpAppServer_p.h"
#include "data/InprocAppServer_p.h"
#include "protocol/Errors.h"

namespace clientpick::detail {

namespace {

// A missing or empty key gives byDefault. Otherwise the number must be above 0 and at most 86400:
// "0" is refused, "0.5" and "86400" pass.
double seconds(const ClassRegistration& reg, const char* key, double byDefault)
{
    const std::optional<std::string> text = reg.section.value(key);
    if (!text || text->empty())
        return byDefault;
    const std::optional<double> v = parseFloat(*text);
    if (!v || *v <= 0 || *v > 86400)
        throw EServerError("Invalid " + std::string(key) + " '" + *text + "' for " + reg.section.name + " in "
            + reg.file + ": give a number of seconds");
    return *v;
}

// Compression: nothing offers zstd and gzip to a server on another machine, 1 to any server, 0 to
// none, zstd or gzip that one alone to any server.
void readCompression(const ClassRegistration& reg, RemoteServerSettings& settings)
{
    const std::optional<std::string> text = reg.section.value("Compression");
    if (!text || text->empty())
        return;
    // "0" returns before compressOnLoopback is set, and an empty acceptEncoding asks for no
    // compression.
    if (*text == "0") {
        settings.acceptEncoding.clear();
        return;
    }
    if (*text != "1" && *text != "zstd" && *text != "gzip")
        throw EServerError("Invalid Compression '" + *text + "' for " + reg.section.name + " in " + reg.file
            + ": give 1 (zstd or gzip), 0 (none), zstd or gzip");
    // "1" keeps the encodings that RemoteServerSettings starts with; "gzip" replaces them with
    // gzip alone. Both then extend compression to a server on this machine.
    if (*text != "1")
        settings.acceptEncoding = *text;
    settings.compressOnLoopback = true;
}

} // namespace

std::unique_ptr<IAppServer> createRegisteredServer(const std::string& guid, const std::string& progId)
{
    const std::optional<ClassRegistration> reg = findClassRegistration(guid, progId);
    if (!reg)
        throw EServerError("Class not registered");
    // The module wins when both keys are given; an empty InprocServer counts as absent and falls
    // through to RemoteServer. The module receives all keys of the section, so it can define
    // settings of its own.
    if (const std::optional<std::string> module = reg->section.value("InprocServer"); module && !module->empty())
        return std::make_unique<InprocAppServer>(*module, reg->section.keys);
    if (const std::optional<std::string> address = reg->section.value("RemoteServer"); address && !address->empty()) {
        RemoteServerSettings settings;
        settings.address = *address;
        if (const std::optional<std::string> token = reg->section.value("TokenFile"); token && !token->empty())
            settings.tokenFile = *token;
        // The defaults come from the settings object itself, so an absent key leaves its value
        // unchanged.
        settings.timeoutSeconds = seconds(*reg, "Timeout", settings.timeoutSeconds);
        settings.connectTimeoutSeconds = seconds(*reg, "ConnectTimeout", settings.connectTimeoutSeconds);
        readCompression(*reg, settings);
        return std::make_unique<HttpAppServer>(settings);
    }
    throw EServerError("The registration of " + reg->section.name + " in " + reg->file
        + " names neither an InprocServer nor a RemoteServer");
}

} // namespace clientpick::detail
