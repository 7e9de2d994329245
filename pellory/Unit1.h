// Unit1: the form of the form edition. Button1 starts listening on the file
// stream's port; when a receiver connects, ServerSocket1Accept sends it the file
// named in Edit1 and shows the outcome in StatusBar1.
#pragma once

#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/ScktComp.h"
#include "vcl/StdCtrls.h"

class TForm1 : public TForm {
public: // published: the form description fills these fields and binds these handlers
    TButton* Button1;
    TServerSocket* ServerSocket1;
    TEdit* Edit1;
    TStatusBar* StatusBar1;
    TLabel* Label1;
    void Button1Click(TObject* Sender);
    void ServerSocket1Accept(TObject* Sender, TCustomWinSocket* Socket);

public:
    explicit TForm1(TComponent* Owner);
};

extern TForm1* Form1;

template <>
const vcl::TPublished& vcl::PublishedOf<TForm1>();
