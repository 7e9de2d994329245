<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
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
        <translation>持續嘗試連線，直到傳送端開始接聽(&amp;K)</translation>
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
        <translation>傳送端的 IP 位址或主機名稱，例如 192.168.1.20</translation>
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
        <translation>SHA-256(&amp;2)：</translation>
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
        <source>Received %1</source>
        <translation>已收到 %1</translation>
    </message>
    <message>
        <source>Cancelled; nothing was kept. Ready.</source>
        <translation>已取消，沒有留下任何檔案。準備就緒。</translation>
    </message>
    <message>
        <source>Receiving %1 failed</source>
        <translation>接收 %1 失敗</translation>
    </message>
    <message numerus="yes">
        <source>%n byte(s)</source>
        <translation>
            <numerusform>%n 位元組</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (%2 bytes)</source>
        <translation>%1（%2 位元組）</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>The sender stopped after %1 of %2.</source>
        <translation>傳送端在傳了 %1（共 %2）之後就停了。</translation>
    </message>
    <message>
        <source>The sender closed the connection before the file began.</source>
        <translation>檔案還沒開始傳，傳送端就關閉了連線。</translation>
    </message>
    <message>
        <source>The sender sent nothing for %1, after %2 of %3.</source>
        <translation>收到 %2（共 %3）之後，傳送端連續 %1沒有送來任何資料。</translation>
    </message>
    <message>
        <source>The sender sent nothing for %1 after connecting.</source>
        <translation>連線之後，傳送端連續 %1沒有送來任何資料。</translation>
    </message>
    <message>
        <source>The connection was reset after %1 of %2.</source>
        <translation>收到 %1（共 %2）之後，連線被重設。</translation>
    </message>
    <message>
        <source>The connection was reset before the file began.</source>
        <translation>檔案還沒開始傳，連線就被重設了。</translation>
    </message>
    <message>
        <source>The connection broke (%1) after %2.</source>
        <translation>收到 %2 之後，連線中斷（%1）。</translation>
    </message>
    <message>
        <source>The sender sent more than the %1 it announced.</source>
        <translation>傳送端送來的資料超過它宣告的 %1。</translation>
    </message>
    <message>
        <source>What arrived is not the file expected: its SHA-256 differs.
Expected: %1
Arrived:  %2</source>
        <translation>收到的不是預期的檔案：SHA-256 不符。
預期：%1
收到：%2</translation>
    </message>
    <message>
        <source>The network of %1 can&apos;t be reached from this computer.</source>
        <translation>這台電腦無法連線到 %1 所在的網路。</translation>
    </message>
    <message>
        <source>%1 can&apos;t be reached on the network.</source>
        <translation>網路上無法連線到 %1。</translation>
    </message>
    <message>
        <source>Nothing listens on port %1 of %2.</source>
        <translation>%2 的連接埠 %1 上沒有程式在等候連線。</translation>
    </message>
    <message>
        <source>No connection to %1 (%2).</source>
        <translation>無法連線到 %1（%2）。</translation>
    </message>
    <message>
        <source>The receive failed.</source>
        <translation>接收失敗。</translation>
    </message>
    <message>
        <source>received</source>
        <translation>收到的檔案</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>optional: the SHA-256 the sender gives, or sha256sum&apos;s line</source>
        <translation>選填：傳送端提供的 SHA-256，或 sha256sum 輸出的那一行</translation>
    </message>
    <message>
        <source>&amp;Expected SHA-256:</source>
        <translation>預期的 SHA-256(&amp;E)：</translation>
    </message>
    <message>
        <source>Waiting for %1… (%2)</source>
        <translation>正在等候 %1…（%2）</translation>
    </message>
    <message>
        <source>No data for %1.</source>
        <translation>連續 %1沒有收到資料。</translation>
    </message>
    <message>
        <source>%1/s, %2 left</source>
        <translation>每秒 %1，還需 %2</translation>
    </message>
    <message>
        <source>Finished. Received %1 into %2</source>
        <translation>完成。已接收 %1，存為 %2</translation>
    </message>
    <message>
        <source>Finished. Received %1 into %2, since %3 appeared while receiving.</source>
        <translation>完成。已接收 %1，存為 %2，因為接收期間已有其他檔案使用 %3 這個名稱。</translation>
    </message>
    <message>
        <source>%1/s on average</source>
        <translation>平均每秒 %1</translation>
    </message>
    <message>
        <source>%1 into %2</source>
        <translation>%1，存為 %2</translation>
    </message>
    <message>
        <source>No file can be made in the folder %1 (%2).</source>
        <translation>無法在資料夾 %1 中建立檔案（%2）。</translation>
    </message>
    <message>
        <source>Failed. %1
Nothing was kept.</source>
        <translation>失敗。%1
沒有留下任何檔案。</translation>
    </message>
    <message>
        <source>Failed. %1 Nothing was kept.</source>
        <translation>失敗。%1沒有留下任何檔案。</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <comment>the call that failed: the system&apos;s words for why</comment>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>Standard output could not be written (%1).</source>
        <translation>無法寫到標準輸出（%1）。</translation>
    </message>
    <message>
        <source>%1 could not be written (%2).</source>
        <translation>無法寫入 %1（%2）。</translation>
    </message>
    <message>
        <source>The permissions of %1 could not be set (%2).</source>
        <translation>無法設定 %1 的權限（%2）。</translation>
    </message>
    <message>
        <source>%1 could not be made durable on the disk (%2).</source>
        <translation>無法將 %1 確實寫入磁碟（%2）。</translation>
    </message>
    <message>
        <source>The received file could not be named %1 (%2).</source>
        <translation>無法將收到的檔案命名為 %1（%2）。</translation>
    </message>
    <message>
        <source>%1 appeared while receiving; it was left alone.</source>
        <translation>接收期間出現了 %1；未更動該檔案。</translation>
    </message>
    <message>
        <source>There is no space in %1 for the %2 announced: %3 free.</source>
        <translation>%1 沒有足夠的空間存放宣告的 %2：剩餘 %3。</translation>
    </message>
    <message>
        <source>The SHA-256 can&apos;t be computed on this computer (libcrypto failed).</source>
        <translation>無法在這台電腦上計算 SHA-256（libcrypto 失敗）。</translation>
    </message>
    <message>
        <source>Nothing was received: the receive could not start (%1).</source>
        <translation>沒有接收任何資料：無法開始接收（%1）。</translation>
    </message>
    <message>
        <source>Finished. Received %1 into %2, since it could not be named %3 (%4).</source>
        <translation>完成。已接收 %1，存為 %2，因為無法將它命名為 %3（%4）。</translation>
    </message>
    <message>
        <source>%1 did not answer in %2. Is it on, and on this network?</source>
        <translation>%1 在 %2內都沒有回應。它開機了嗎？和這台電腦在同一個網路上嗎？</translation>
    </message>
    <message>
        <source>%1 doesn&apos;t answer (%2). Is it on, and on this network?</source>
        <translation>%1 沒有回應（%2）。它開機了嗎？和這台電腦在同一個網路上嗎？</translation>
    </message>
</context>
<context>
    <name>RequestCheck</name>
    <message>
        <source>Type the sender&apos;s address or name.</source>
        <translation>請輸入傳送端的 IP 位址或主機名稱。</translation>
    </message>
    <message>
        <source>The port is a number from 1 to 65535.</source>
        <translation>連接埠是 1 到 65535 之間的數字。</translation>
    </message>
    <message>
        <source>Type the path to save the file as.</source>
        <translation>請輸入要儲存檔案的路徑。</translation>
    </message>
    <message>
        <source>Give the whole path, starting with / or ~/.</source>
        <translation>請輸入完整路徑，以 / 或 ~/ 開頭。</translation>
    </message>
    <message>
        <source>%1 names no file: add a file name.</source>
        <translation>%1 不是檔名：請加上檔名。</translation>
    </message>
    <message>
        <source>The folder %1 does not exist.</source>
        <translation>資料夾 %1 不存在。</translation>
    </message>
    <message>
        <source>The folder %1 can&apos;t be written to.</source>
        <translation>無法寫入資料夾 %1。</translation>
    </message>
    <message>
        <source>%1 exists: tick &quot;Replace a file of that name&quot; to replace it.</source>
        <translation>%1 已存在：若要取代，請勾選「取代同名的檔案」。</translation>
    </message>
    <message>
        <source>%1 is a folder: add a file name.</source>
        <translation>%1 是資料夾：請加上檔名。</translation>
    </message>
    <message>
        <source>%1 is a symbolic link: choose another name.</source>
        <translation>%1 是符號連結：請改用其他檔名。</translation>
    </message>
    <message>
        <source>The name %1 is too long for the folder %2: choose a shorter one.</source>
        <translation>檔名 %1 超過資料夾 %2 允許的長度：請改用較短的檔名。</translation>
    </message>
    <message>
        <source>%1 is no port number: give the port in the Port field.</source>
        <translation>%1 不是連接埠號碼：請在「連接埠」欄位填寫連接埠。</translation>
    </message>
    <message>
        <source>%1 is an IPv6 address; the senders listen on IPv4 only. Give its IPv4 address or its name.</source>
        <translation>%1 是 IPv6 位址，但傳送端只在 IPv4 上等候連線。請改填它的 IPv4 位址或主機名稱。</translation>
    </message>
    <message>
        <source>%1 has a part that starts with 0, which would be read as an octal number. Write %2 if that is the address meant.</source>
        <translation>%1 有一段以 0 開頭，會被當成八進位數字。如果您要的是 %2，請改填 %2。</translation>
    </message>
    <message>
        <source>A SHA-256 is 64 hexadecimal digits (0-9, a-f); sha256sum&apos;s whole line is taken too. Leave it empty to keep any file.</source>
        <translation>SHA-256 是 64 個十六進位字元（0-9、a-f），也可以貼上 sha256sum 輸出的整行。留空則不論收到什麼都會保留。</translation>
    </message>
    <message>
        <source>No IPv4 address was found for %1.</source>
        <translation>找不到 %1 的 IPv4 位址。</translation>
    </message>
</context>
</TS>
