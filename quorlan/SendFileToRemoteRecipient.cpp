#include "SendFileToRemoteRecipient.h"

#include "filestream/filestream.h"
#include "mfc/afxfile.h"
#include "mfc/afxsock.h"
#include "mfc/afxtrace.h"
#include "mfc/afxwin.h"
#include "mfc/winbase.h"

#include <algorithm>
#include <memory>

// Everything the transfer holds is a local, so every way out (a return, or an
// exception from the file or from new) releases it in reverse order: the piece
// buffer, the file, the connection, and the listening socket last.
void SendFileToRemoteRecipient(CString fileName)
{
    // Nothing is opened for a name that matches nothing.
    WIN32_FIND_DATAA findData;
    HANDLE search = FindFirstFileA(fileName, &findData);
    if (search == INVALID_HANDLE_VALUE) {
        const CString text = CString("Could not find specified file\n\"") + fileName + CString("\"");
        MessageBoxA(NULL, text, "Could Not Find File", MB_OK | MB_ICONWARNING);
        return;
    }
    FindClose(search);

    AfxSocketInit(NULL);

    CSocket listening;
    listening.Create(filestream::ListeningPort, SOCK_STREAM, NULL);
    listening.Listen(5);

    // When the port could not be had, Accept fails at once and the header send
    // below reports it.
    CSocket connection;
    listening.Accept(connection);

    CFile file;
    CFileException fileError;
    if (!file.Open(fileName, CFile::modeRead | CFile::typeBinary, &fileError)) {
        char cause[255];
        fileError.GetErrorMessage(cause, sizeof cause, NULL);
        TRACE("SendFileToRemoteRecipient encountered an error while opening the local file\n"
              "\tFile name = %s\n\tCause = %s\n\tm_cause = %d\n\tm_IOsError = %d\n",
              fileError.m_strFileName.GetString(), cause, fileError.m_cause, int(fileError.m_lOsError));
        return;
    }

    const DWORD length = file.GetLength();
    const DWORD header = htonl(length);

    const BYTE* headerBytes = reinterpret_cast<const BYTE*>(&header);
    DWORD stillToSend = filestream::HeaderWidth;
    while (stillToSend > 0) {
        const int sent = connection.Send(headerBytes + (filestream::HeaderWidth - stillToSend), int(stillToSend), 0);
        if (sent == SOCKET_ERROR) {
            const int error = int(GetLastError());
            TRACE("SendFileToRemoteRecipient returned a socket error while sending file length\n"
                  "\tNumber of Bytes sent = %d\n\tGetLastError = %d\n",
                  sent, error);
            return;
        }
        stillToSend -= DWORD(sent);
    }

    const std::unique_ptr<BYTE[]> piece(new BYTE[filestream::PieceSize]);
    stillToSend = length;
    do {
        const UINT read = file.Read(piece.get(), filestream::PieceSize);
        if (read == 0)
            break;
        // The lock is only advisory, so the file may have grown since its
        // length was announced: never send more than the header promised.
        int pieceLeft = int(std::min<DWORD>(read, stillToSend));
        int offset = 0;
        while (pieceLeft > 0) {
            const int sent = connection.Send(piece.get() + offset, pieceLeft, 0);
            if (sent == SOCKET_ERROR) {
                const int error = int(GetLastError());
                TRACE("SendFileToRemoteRecipient returned a socket error while sending chunked file data\n"
                      "\tNumber of Bytes sent = %d\n\tGetLastError = %d\n",
                      sent, error);
                return;
            }
            offset += sent;
            pieceLeft -= sent;
            stillToSend -= DWORD(sent);
        }
    } while (stillToSend > 0);
}
