#include "Unit1.h"

#include "filestream/filestream.h"
#include "vcl/Windows.h"

#include <cstdint>
#include <memory>

TForm1* Form1;

template <>
const vcl::TPublished& vcl::PublishedOf<TForm1>()
{
    static const TPublished published = TPublished("TForm1")
                                            .Field("Button1", &TForm1::Button1)
                                            .Field("ServerSocket1", &TForm1::ServerSocket1)
                                            .Field("Edit1", &TForm1::Edit1)
                                            .Field("StatusBar1", &TForm1::StatusBar1)
                                            .Field("Label1", &TForm1::Label1)
                                            .Method("Button1Click", &TForm1::Button1Click)
                                            .Method("ServerSocket1Accept", &TForm1::ServerSocket1Accept);
    return published;
}

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}

// Starts listening. Nothing checks Edit1 here: the file is the one named when a
// receiver connects.
void TForm1::Button1Click(TObject* /*Sender*/)
{
    // First, before the socket is touched: a second listen never starts over a running one.
    Button1->SetEnabled(false);
    ServerSocket1->SetPort(StrToInt(IntToStr(filestream::ListeningPort)));
    ServerSocket1->Open();
}

// One transfer, to its end, for the receiver that just connected: the file named
// in Edit1 now, as a file stream to connection 0, the outcome in the status bar.
// An exception leaves it with the server still listening and Button1 disabled.
void TForm1::ServerSocket1Accept(TObject* /*Sender*/, TCustomWinSocket* /*Socket*/)
{
    std::unique_ptr<TMemoryStream> copy(new TMemoryStream);
    // The load refuses a file whose length does not fit in the header.
    copy->LoadFromFile(Edit1->GetText());

    std::uint32_t headerValue = htonl(std::uint32_t(copy->GetSize()));
    const char* header = reinterpret_cast<const char*>(&headerValue);
    int headerBytesLeft = filestream::HeaderWidth;
    std::unique_ptr<char[]> piece;

    // The header, then the data; a failed send writes its outcome and skips to the close.
    [&] {
        do {
            int sent = ServerSocket1->Socket->Connections[0]->SendBuf(
                header + filestream::HeaderWidth - headerBytesLeft, headerBytesLeft);
            if (sent == -1) {
                StatusBar1->SetSimpleText("FileLength");
                return;
            }
            headerBytesLeft -= sent;
        } while (headerBytesLeft > 0);

        piece.reset(new char[filestream::PieceSize]);
        // 64 bits wide, so that files from 2 GiB up go out whole.
        std::int64_t dataBytesLeft = copy->GetSize();
        do {
            int pieceBytesLeft = copy->Read(piece.get(), filestream::PieceSize);
            int pieceOffset = 0;
            do {
                int sent = ServerSocket1->Socket->Connections[0]->SendBuf(piece.get() + pieceOffset, pieceBytesLeft);
                if (sent == -1) {
                    int errorNumber = GetLastError();
                    long long bytesAccepted = copy->GetSize() - dataBytesLeft;
                    StatusBar1->SetSimpleText("SendData error at: " + AnsiString(bytesAccepted) +
                                              " bytes ,GetLastErr= " + AnsiString(errorNumber));
                    return;
                }
                pieceOffset += sent;
                pieceBytesLeft -= sent;
                dataBytesLeft -= sent;
            } while (pieceBytesLeft > 0);
        } while (dataBytesLeft > 0);

        StatusBar1->SetSimpleText("sent done");
    }();

    ServerSocket1->Close();
    Button1->SetEnabled(true);
}
