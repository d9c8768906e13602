/* A customer plug-in for the tests. Its replies come from the environment:
 *   FAKE_PLUGIN_LIST    the GetParams2 reply      FAKE_PLUGIN_TOKEN   the GetToken2 reply
 *   FAKE_PLUGIN_PARAMS  the GetParams reply       FAKE_PLUGIN_FAIL    names of calls that fail
 *   FAKE_PLUGIN_LOG     a file that gets one line per call: name and arguments
 * A reply buffer is filled up to its length word; FAKE_PLUGIN_NO_NUL fills the whole buffer
 * with 'x' and no terminator. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static void Note(const char* line)
{
    const char* file = getenv("FAKE_PLUGIN_LOG");
    FILE* f = file ? fopen(file, "a") : NULL;
    if (!f)
        return;
    fprintf(f, "%s\n", line);
    fclose(f);
}

static int Fails(const char* name)
{
    const char* fail = getenv("FAKE_PLUGIN_FAIL");
    return fail && strstr(fail, name) != NULL;
}

static void Put(const char* text, char* out, int* len)
{
    if (!out || !len || *len <= 0)
        return;
    if (getenv("FAKE_PLUGIN_NO_NUL")) {
        memset(out, 'x', (size_t)*len);
        return;
    }
    if (!text) {
        *len = 0;
        return;
    }
    size_t n = strlen(text);
    if (n >= (size_t)*len)
        n = (size_t)*len - 1;
    memcpy(out, text, n);
    out[n] = 0;
    *len = (int)n;
}

#if defined(FAKE_PLUGIN_velsor)
EXPORT int GetParams(const char* sn, int kind, const char* xml, char* out, int* len)
{
    char line[512];
    snprintf(line, sizeof line, "GetParams %s %d %s %d", sn, kind, xml, *len);
    Note(line);
    Put(getenv("FAKE_PLUGIN_PARAMS"), out, len);
    return Fails("GetParams") ? 1 : 0;
}
#else
EXPORT int GetSMSCode(const char* xml, const char* user, const char* pwd, char* reply, int* replyLen, char* log,
                      int* logLen)
{
    char line[512];
    snprintf(line, sizeof line, "GetSMSCode %s %s %s %d %d", xml, user, pwd, *replyLen, *logLen);
    Note(line);
    Put("sms", reply, replyLen);
    Put(Fails("GetSMSCode") ? "sms failed" : "sms sent", log, logLen);
    return Fails("GetSMSCode") ? 2 : 0;
}

EXPORT int GetParams2(const char* xml, const char* user, const char* pwd, const char* code, char* reply,
                      int* replyLen, char* log, int* logLen)
{
    char line[512];
    snprintf(line, sizeof line, "GetParams2 %s %s %s %s", xml, user, pwd, code);
    Note(line);
    Put(getenv("FAKE_PLUGIN_LIST"), reply, replyLen);
    Put("list", log, logLen);
    return Fails("GetParams2") ? 3 : 0;
}

#if !defined(FAKE_PLUGIN_notoken)
EXPORT int GetToken2(const char* xml, const char* user, const char* pwd, const char* code, const char* sn,
                     char* reply, int* replyLen, char* log, int* logLen)
{
    char line[512];
    snprintf(line, sizeof line, "GetToken2 %s %s %s %s %s", xml, user, pwd, code, sn);
    Note(line);
    Put(getenv("FAKE_PLUGIN_TOKEN"), reply, replyLen);
    Put("token failed", log, logLen);
    return Fails("GetToken2") ? 4 : 0;
}
#endif

EXPORT int AddLog(const char* xml, int event, const char* sn, const char* user, char* reply, int* replyLen,
                  char* log, int* logLen)
{
    char line[512];
    (void)xml;
    snprintf(line, sizeof line, "AddLog %d %s %s", event, sn, user);
    Note(line);
    Put("", reply, replyLen);
    Put("", log, logLen);
    return 0;
}
#endif
