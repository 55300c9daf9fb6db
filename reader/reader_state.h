// The one reader state of the library: the open event file, its header, the
// current event with its station blocks and the selected block, and the table
// of I/O functions through which every file access goes.
//
// Ownership: the reader owns the file header, the current event `actEvent`
// and the station-block buffer; pointers handed out into them stay valid
// until the station blocks of the next event are read.
#ifndef QUARVEL_READER_READER_STATE_H
#define QUARVEL_READER_READER_STATE_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "event/KovoEvent.h"
#include "format/kovo_format.h"
#include "logging/export.h"

// Open file and file header.
QUARVEL_API extern FILE* eventFile;                    // the open event file, or null
QUARVEL_API extern std::string fullFileName;           // the path as passed to openKovoEventFile
QUARVEL_API extern std::string fileName;               // the file name without directories
QUARVEL_API extern bool autoRead;                      // open also reads the header and first event
QUARVEL_API extern kovo::kovo_file_header fileHeader;  // the file header as last read
QUARVEL_API extern bool fileHeaderRead;  // fileHeader holds a successfully read header
QUARVEL_API extern int actEvtNumber;     // first_event_id of the last header read
QUARVEL_API extern int actEvtTime;       // first_event_time of the last header read
QUARVEL_API extern int runID;            // run identifier taken from a file name
QUARVEL_API extern int fileID;           // file identifier taken from a file name

// I/O function table: the standard functions or the buffered set.
QUARVEL_API extern FILE* (*fopenfunc)(const char* path, const char* mode);
QUARVEL_API extern size_t (*freadfunc)(void* destination, size_t size, size_t count, FILE* file);
QUARVEL_API extern int (*fseekfunc)(FILE* file, long offset, int origin);
QUARVEL_API extern long (*ftellfunc)(FILE* file);
QUARVEL_API extern int (*feoffunc)(FILE* file);

// Current event.
QUARVEL_API extern kovo::KovoEvent actEvent;  // reused for every event read
QUARVEL_API extern bool actEventHeaderRead;   // actEvent holds the header of the current event
QUARVEL_API extern bool actEventDataRead;     // the station blocks of the current event are read
QUARVEL_API extern bool actEventRead;         // the last readKovoEvent() succeeded
QUARVEL_API extern bool firstEvent;         // actEvent is the first event and no next was asked for
QUARVEL_API extern long actEventBeginPos;   // I/O position of the current event; 0 if unknown
QUARVEL_API extern long nextEventBeginPos;  // I/O position just after the current event

// Station blocks of the current event.
QUARVEL_API extern UINT16* evbody;                         // all blocks of the event, reader-owned
QUARVEL_API extern EVENTBODY* evbodyp[KOVO_MAX_STATIONS];  // the blocks in file order, then null
QUARVEL_API extern EVENTBODY* actEventbodyP;               // the selected block, or null
QUARVEL_API extern int actEventbodyIndex;                  // index of the selected block
QUARVEL_API extern bool firstEventbody;                    // the selected block is the first one
QUARVEL_API extern bool actEventbodyHasVersion;            // the block read last had a version word

// Opens `path` for reading; with autoRead also reads the file header and the
// first event. False when the file cannot be opened or its header read.
QUARVEL_API bool openKovoEventFile(const char* path);
// Closes the open file, if any.
QUARVEL_API void closeKovoEventFile();

// Selects the buffered (true) or standard (false) I/O functions.
QUARVEL_API void setQuarvelBufferedRead(bool on);
// The library version as a number, 20004.
QUARVEL_API int getQuarvelVersion();
// The library version as text, "v02r00p04".
QUARVEL_API const char* getQuarvelVersionString();
// Sets the log level 0 to 3 of the log streams.
QUARVEL_API void setQuarvelLoglevel(int level);

#endif  // QUARVEL_READER_READER_STATE_H
