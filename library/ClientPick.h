#ifndef CLIENTPICK_H
#define CLIENTPICK_H

/* ClientPick: a modal customer search dialog for host business applications.
 *
 *   if (ShowSearch() != 0) {            // -1: the operator confirmed a customer
 *       const char* id = GetID();       // that customer's CUST_ID; copy it
 *   } else if (*GetLastErrorText()) {   // the dialog could not be created
 *       report(GetLastErrorText());
 *   }
 *
 * Call from the host's user-interface thread, one call at a time. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Shows the dialog modally. Returns -1 (all bits set) when the operator confirmed, 0 otherwise,
 * also when the dialog could not be created (GetLastErrorText then says why). */
int32_t ShowSearch(void);

/* The identifier of the customer confirmed last, as a null-terminated string in the host's codeset;
 * an empty string before any confirmation; never NULL. The text belongs to the library and stays
 * valid until the next confirmation or until the library is unloaded. */
const char* GetID(void);

/* Why the last ShowSearch could not create its dialog; an empty string when it could. Never NULL. */
const char* GetLastErrorText(void);

#ifdef __cplusplus
}
#endif

#endif
