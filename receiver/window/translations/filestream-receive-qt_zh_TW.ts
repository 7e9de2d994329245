<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>ReceiveThread</name>
    <message>
        <source>the sender stopped before the whole file was sent</source>
        <translation>傳送端在檔案還沒傳完時就停止了</translation>
    </message>
    <message>
        <source>the sender went silent</source>
        <translation>傳送端不再傳來任何資料</translation>
    </message>
    <message>
        <source>the connection was reset</source>
        <translation>連線被重設</translation>
    </message>
    <message>
        <source>the connection broke</source>
        <translation>連線中斷了</translation>
    </message>
    <message>
        <source>the sender sent more than it announced</source>
        <translation>傳送端送來的資料比它宣告的還多</translation>
    </message>
    <message>
        <source>the sender&apos;s name was not found</source>
        <translation>找不到傳送端的名稱</translation>
    </message>
    <message>
        <source>no connection to the sender</source>
        <translation>無法連線到傳送端</translation>
    </message>
    <message>
        <source>the file cannot be saved there</source>
        <translation>檔案無法存在那個位置</translation>
    </message>
    <message>
        <source>not enough space for the file</source>
        <translation>空間不足，放不下這個檔案</translation>
    </message>
    <message>
        <source>the file could not be written</source>
        <translation>無法寫入檔案</translation>
    </message>
    <message>
        <source>received whole</source>
        <translation>已完整接收</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>the window could not prepare the transfer</source>
        <translation>視窗無法準備這次傳輸</translation>
    </message>
</context>
<context>
    <name>ReceiveWindow</name>
    <message>
        <source>&amp;Browse…</source>
        <translation>瀏覽(&amp;B)…</translation>
    </message>
    <message>
        <source>&amp;Replace a file of that name</source>
        <translation>取代同名的檔案(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Keep trying until the sender listens</source>
        <translation>持續嘗試連線，直到傳送端開始等候(&amp;K)</translation>
    </message>
    <message>
        <source>C&amp;opy</source>
        <translation>複製(&amp;O)</translation>
    </message>
    <message>
        <source>Show in &amp;folder</source>
        <translation>在資料夾中顯示(&amp;F)</translation>
    </message>
    <message>
        <source>Recei&amp;ve</source>
        <translation>接收(&amp;V)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Receive a file</source>
        <translation>接收檔案</translation>
    </message>
    <message>
        <source>the sender&apos;s address or name, such as 192.168.1.20</source>
        <translation>傳送端的位址或名稱，例如 192.168.1.20</translation>
    </message>
    <message>
        <source>&amp;Sender:</source>
        <translation>傳送端(&amp;S)：</translation>
    </message>
    <message>
        <source>&amp;Port:</source>
        <translation>連接埠(&amp;P)：</translation>
    </message>
    <message>
        <source>Save &amp;as:</source>
        <translation>儲存為(&amp;A)：</translation>
    </message>
    <message>
        <source>SHA-&amp;256:</source>
        <translation>SHA-&amp;256：</translation>
    </message>
    <message>
        <source>Ready.</source>
        <translation>準備就緒。</translation>
    </message>
    <message>
        <source>Nothing was received: correct the field marked below it.</source>
        <translation>沒有接收任何資料：請依欄位下方的說明修正。</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>正在取消…</translation>
    </message>
    <message>
        <source>Save the received file as</source>
        <translation>將收到的檔案儲存為</translation>
    </message>
    <message>
        <source>Waiting for %1…</source>
        <translation>正在等候 %1…</translation>
    </message>
    <message>
        <source>Receiving %1.</source>
        <translation>正在接收 %1。</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>%1 MiB/s, %2 left</source>
        <translation>%1 MiB/s，還剩 %2</translation>
    </message>
    <message>
        <source>Finished. Received %1 bytes into %2</source>
        <translation>完成。已接收 %1 位元組，存為 %2</translation>
    </message>
    <message>
        <source>%1 MiB/s on average</source>
        <translation>平均 %1 MiB/s</translation>
    </message>
    <message>
        <source>Received %1</source>
        <translation>已收到 %1</translation>
    </message>
    <message>
        <source>%1 bytes into %2</source>
        <translation>%1 位元組，存為 %2</translation>
    </message>
    <message>
        <source>Cancelled; nothing was kept. Ready.</source>
        <translation>已取消，沒有留下任何檔案。準備就緒。</translation>
    </message>
    <message>
        <source>Failed: %1.
%2
Nothing was kept.</source>
        <translation>失敗：%1。
%2
沒有留下任何檔案。</translation>
    </message>
    <message>
        <source>Receiving %1 failed</source>
        <translation>接收 %1 失敗</translation>
    </message>
</context>
<context>
    <name>RequestCheck</name>
    <message>
        <source>Type the sender&apos;s address or name.</source>
        <translation>請輸入傳送端的位址或名稱。</translation>
    </message>
</context>
</TS>
