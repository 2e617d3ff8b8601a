#ifndef CLIENTPICK_PROVIDER_MODULE_API_H
#define CLIENTPICK_PROVIDER_MODULE_API_H

/* The one C entry point of a provider module (libClientPickProvider.so). The connection loads the
 * module with dlopen, looks up ClientPickProvider_GetApi and talks to the server through this table.
 * A plain C table keeps the boundary free of C++ exceptions and type identities, so a module built
 * apart from the library still loads. Every buffer that the module hands out is released with
 * release_buffer. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CLIENTPICK_PROVIDER_ABI_VERSION 2u
#define CLIENTPICK_PROVIDER_ENTRY_POINT "ClientPickProvider_GetApi"

typedef struct ClientPickSetting {
    const char* key; /* a key of the class registration, such as "Database" */
    const char* value;
} ClientPickSetting;

typedef struct ClientPickBuffer {
    char* data; /* owned by the module; NULL when empty */
    size_t size;
} ClientPickBuffer;

typedef struct ClientPickProviderApi {
    uint32_t abi_version; /* CLIENTPICK_PROVIDER_ABI_VERSION */

    /* Creates a server object from the registration's settings. Returns NULL on failure and fills
     * *error with the message (UTF-8). */
    void* (*create)(const ClientPickSetting* settings, size_t setting_count, ClientPickBuffer* error);

    /* AS_GetRecords. Returns 0 and fills *packet, *recs_out and *owner_data_out on success; returns
     * non-zero and fills *error with the server's message otherwise. Texts are UTF-8. */
    int (*get_records)(void* server, const char* provider_name, int32_t count, int32_t options,
        const char* command_text, size_t command_text_size, const char* const* param_names, size_t param_count,
        const char* owner_data, size_t owner_data_size, int32_t* recs_out, ClientPickBuffer* packet,
        ClientPickBuffer* owner_data_out, ClientPickBuffer* error);

    void (*release_buffer)(ClientPickBuffer* buffer);

    void (*destroy)(void* server);

    /* Cancels the get_records that runs on the server object now, from another thread: it then
     * returns soon with an error. Does nothing while none runs. May be NULL: calls then run to
     * their end. */
    void (*cancel)(void* server);
} ClientPickProviderApi;

typedef const ClientPickProviderApi* (*ClientPickProviderGetApiFn)(void);

#ifdef __cplusplus
}
#endif

#endif
