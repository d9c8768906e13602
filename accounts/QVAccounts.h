/* QVAccounts: the account library. A host program calls one export per dialog; each runs
 * its dialog modally on the calling (user-interface) thread and returns 0 when it ended
 * with OK, -1 otherwise, also when the host has no QApplication (nothing is shown then).
 *
 * Plain C ABI: texts are GBK with a terminating NUL, copied by the library before the
 * call returns; nothing crosses it that one side allocates and the other frees. parent is
 * a QWidget* of the host (or null).
 *
 * Settings: QVAccounts.ini beside the library, read as each dialog opens; [Settings]
 * AccountCodecKey is the account server's 16-character payload key (missing, or of another
 * length: the built-in default).
 */
#ifndef QVACCOUNTS_H
#define QVACCOUNTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Account registration against the account server at server:port. */
int QVAccounts_DoUserRegist(const char* server, int port, void* parent);
/* Settings of one account: password, device binding codes, description. reserved is not read. */
int QVAccounts_DoUserConfig(const char* server, int port, const char* account, const char* password,
                            int reserved, void* parent);
/* User administration with an administrator's account and password. reserved is not read. */
int QVAccounts_DoUserMgr(const char* server, int port, const char* account, const char* password,
                         int reserved, void* parent);

typedef int (*QVAccounts_DoUserRegistFn)(const char*, int, void*);
typedef int (*QVAccounts_DoUserConfigFn)(const char*, int, const char*, const char*, int, void*);
typedef int (*QVAccounts_DoUserMgrFn)(const char*, int, const char*, const char*, int, void*);

#ifdef __cplusplus
}
#endif

#endif
