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

// Open file and file header.
extern FILE* eventFile;                    // the open event file, or null
extern std::string fullFileName;           // the path as passed to openKovoEventFile
extern std::string fileName;               // the file name without directories
extern bool autoRead;                      // open also reads the header and first event
extern kovo::kovo_file_header fileHeader;  // the file header as last read
extern bool fileHeaderRead;                // fileHeader holds a successfully read header
extern int actEvtNumber;                   // first_event_id of the last header read
extern int actEvtTime;                     // first_event_time of the last header read
extern int runID;                          // run identifier taken from a file name
extern int fileID;                         // file identifier taken from a file name

// I/O function table: the standard functions or the buffered set.
extern FILE* (*fopenfunc)(const char* path, const char* mode);
extern size_t (*freadfunc)(void* destination, size_t size, size_t count, FILE* file);
extern int (*fseekfunc)(FILE* file, long offset, int origin);
extern long (*ftellfunc)(FILE* file);
extern int (*feoffunc)(FILE* file);

// Current event.
extern kovo::KovoEvent actEvent;  // reused for every event read
extern bool actEventHeaderRead;   // actEvent holds the header of the current event
extern bool actEventDataRead;     // the station blocks of the current event are read
extern bool actEventRead;         // the last readKovoEvent() succeeded
extern bool firstEvent;           // actEvent is the first event and no next was asked for
extern long actEventBeginPos;     // I/O position of the current event; 0 if unknown
extern long nextEventBeginPos;    // I/O position just after the current event

// Station blocks of the current event.
extern UINT16* evbody;                         // all blocks of the event, reader-owned
extern EVENTBODY* evbodyp[KOVO_MAX_STATIONS];  // the blocks in file order, then null
extern EVENTBODY* actEventbodyP;               // the selected block, or null
extern int actEventbodyIndex;                  // index of the selected block
extern bool firstEventbody;                    // the selected block is the first one
extern bool actEventbodyHasVersion;            // the block read last had a version word

// Opens `path` for reading; with autoRead also reads the file header and the
// first event. False when the file cannot be opened or its header read.
bool openKovoEventFile(const char* path);
// Closes the open file, if any.
void closeKovoEventFile();

// Selects the buffered (true) or standard (false) I/O functions.
void setQuarvelBufferedRead(bool on);
// The library version as a number, 20004.
int getQuarvelVersion();
// The library version as text, "v02r00p04".
const char* getQuarvelVersionString();
// Sets the log level 0 to 3 of the log streams.
void setQuarvelLoglevel(int level);

#endif  // QUARVEL_READER_READER_STATE_H
