<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Amber</name>
    <message>
        <source>正在处理</source>
        <translation>Working</translation>
    </message>
</context>
<context>
    <name>CancelQuestion</name>
    <message>
        <source>取消这次上传？</source>
        <translation>Cancel this upload?</translation>
    </message>
    <message>
        <source>已经传上去的部分会被丢弃</source>
        <translation>The parts already sent will be discarded</translation>
    </message>
    <message>
        <source>继续上传</source>
        <translation>Keep uploading</translation>
    </message>
    <message>
        <source>取消上传</source>
        <translation>Cancel upload</translation>
    </message>
</context>
<context>
    <name>CreatorPanel</name>
    <message>
        <source>%1，你的创作者申请还在审核中</source>
        <translation>%1, your creator application is still under review</translation>
    </message>
    <message>
        <source>%1，这个账号还不是创作者</source>
        <translation>%1, this account is not a creator yet</translation>
    </message>
    <message>
        <source>网站所有者批准后，回到这里点“重新检查”。</source>
        <translation>Once the site owner approves it, come back here and click “Check again”.</translation>
    </message>
    <message>
        <source>在网页的“我是创作者”里提交申请，批准后就能上传。</source>
        <translation>Apply under “I am a creator” on the website; once approved you can upload.</translation>
    </message>
    <message>
        <source>重新检查</source>
        <translation>Check again</translation>
    </message>
    <message>
        <source>打开网页</source>
        <translation>Open website</translation>
    </message>
    <message>
        <source>换个账号</source>
        <translation>Switch account</translation>
    </message>
</context>
<context>
    <name>Done</name>
    <message>
        <source>原画</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>V%1 上传完成。%2</source>
        <translation>V%1 uploaded. %2</translation>
    </message>
    <message>
        <source>V%1 上传完成</source>
        <translation>V%1 uploaded</translation>
    </message>
    <message>
        <source>版本地址</source>
        <translation>Version address</translation>
    </message>
    <message>
        <source>已做好：%1</source>
        <translation>Made: %1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>没有完成 %1</source>
        <translation>Not made: %1</translation>
    </message>
    <message>
        <source>在浏览器里打开</source>
        <translation>Open in browser</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>复制链接</source>
        <translation>Copy link</translation>
    </message>
    <message>
        <source>已复制 %1</source>
        <translation>Copied %1</translation>
    </message>
    <message>
        <source>再上传一部</source>
        <translation>Upload another</translation>
    </message>
</context>
<context>
    <name>Failure</name>
    <message>
        <source>出错了</source>
        <translation>Something went wrong</translation>
    </message>
</context>
<context>
    <name>FilmList</name>
    <message>
        <source>%1×%2 · %3 帧/秒 · %4</source>
        <translation>%1×%2 · %3 fps · %4</translation>
    </message>
</context>
<context>
    <name>FilmListView</name>
    <message>
        <source>正在上传</source>
        <translation>Uploading</translation>
    </message>
    <message>
        <source>V%1 已上传，%2 个清晰度没做成</source>
        <translation>V%1 uploaded, %2 quality levels not made</translation>
    </message>
    <message>
        <source>V%1 已上传</source>
        <translation>V%1 uploaded</translation>
    </message>
    <message>
        <source>没有上传：%1</source>
        <translation>Not uploaded: %1</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>等待上传</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>影片列表</source>
        <translation>Film list</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>不能上传：%1</source>
        <translation>Cannot upload: %1</translation>
    </message>
    <message>
        <source> · 可做 %1</source>
        <translation> · can make %1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>复制链接</source>
        <translation>Copy link</translation>
    </message>
    <message>
        <source>复制 %1 的链接</source>
        <translation>Copy the link of %1</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>从列表移除 %1</source>
        <translation>Remove %1 from the list</translation>
    </message>
    <message>
        <source>。</source>
        <translation>. </translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>添加影片…</source>
        <translation>Add Films…</translation>
    </message>
    <message>
        <source>添加影片</source>
        <translation>Add Films</translation>
    </message>
    <message>
        <source>选择更多影片加到列表里，也可以把影片拖到列表上；已在列表里的不会重复添加</source>
        <translation>Choose more films for the list, or drop films onto it; a film already in the list is not added twice</translation>
    </message>
    <message numerus="yes">
        <source>%n 部影片</source>
        <translation>
            <numerusform>%n film</numerusform>
            <numerusform>%n films</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Fmt</name>
    <message>
        <source>高清</source>
        <translation>HD</translation>
    </message>
    <message>
        <source>手机默认</source>
        <translation>Phones</translation>
    </message>
    <message>
        <source>省流量</source>
        <translation>Data saver</translation>
    </message>
    <message>
        <source> · 还要 %1</source>
        <translation> · %1 left</translation>
    </message>
    <message>
        <source>全部约还要 %1</source>
        <translation>About %1 left in all</translation>
    </message>
</context>
<context>
    <name>Frame</name>
    <message>
        <source>换一个影片</source>
        <translation>Choose another film</translation>
    </message>
    <message>
        <source>选择影片</source>
        <translation>Choose film</translation>
    </message>
    <message>
        <source>拖入影片，或点击选择。MOV / MP4 · ProRes、HEVC、H.264</source>
        <translation>Drop a film here, or click to choose. MOV / MP4 · ProRes, HEVC, H.264</translation>
    </message>
    <message>
        <source>拖入影片，或点击选择</source>
        <translation>Drop a film here, or click to choose</translation>
    </message>
    <message>
        <source>或选择一个文件夹…</source>
        <translation>or choose a folder…</translation>
    </message>
    <message>
        <source>选择一个文件夹</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>文件夹里的影片排成一个列表，子文件夹不算</source>
        <translation>The folder’s films make a list; subfolders are left out</translation>
    </message>
    <message>
        <source>画面</source>
        <translation>Frame</translation>
    </message>
    <message>
        <source>帧率</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>编码</source>
        <translation>Codec</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>影片</source>
        <translation>Films</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Choose folder</translation>
    </message>
    <message>
        <source>MOV / MP4 · ProRes、HEVC、H.264</source>
        <translation>MOV / MP4 · ProRes, HEVC, H.264</translation>
    </message>
</context>
<context>
    <name>LinkDialog</name>
    <message>
        <source>限速</source>
        <translation>Speed limit</translation>
    </message>
    <message>
        <source>所有连接加在一起不超过这个速度。上传时也可以改，两秒内生效。</source>
        <translation>All connections together stay under this speed. It can be changed while uploading and takes effect within two seconds.</translation>
    </message>
    <message>
        <source>限速（MB/s）</source>
        <translation>Speed limit (MB/s)</translation>
    </message>
    <message>
        <source>比如 2 或 0.5</source>
        <translation>e.g. 2 or 0.5</translation>
    </message>
    <message>
        <source>只在 08:00–19:00 限速</source>
        <translation>Limit only from 08:00 to 19:00</translation>
    </message>
    <message>
        <source>其他时间不限速</source>
        <translation>No limit at other times</translation>
    </message>
    <message>
        <source>同时连接数</source>
        <translation>Connections at once</translation>
    </message>
    <message>
        <source>1 到 %1</source>
        <translation>1 to %1</translation>
    </message>
    <message>
        <source>1 到 %1，1 表示一块接一块地传</source>
        <translation>1 to %1; 1 sends one part after another</translation>
    </message>
    <message>
        <source>个连接</source>
        <translation>connections</translation>
    </message>
    <message>
        <source>好</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>LinkSettings</name>
    <message>
        <source>不限速</source>
        <translation>No speed limit</translation>
    </message>
    <message>
        <source>08:00–19:00 限速 %1 MB/s</source>
        <translation>08:00–19:00 limit %1 MB/s</translation>
    </message>
    <message>
        <source>限速 %1 MB/s</source>
        <translation>Limit %1 MB/s</translation>
    </message>
</context>
<context>
    <name>LoginView</name>
    <message>
        <source>收起</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>网站</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>栎映台</source>
        <translation>Zelvo</translation>
    </message>
    <message>
        <source>用栎映台的创作者账号登录，密码不会保存</source>
        <translation>Sign in with your Zelvo creator account; the password is not kept</translation>
    </message>
    <message>
        <source>注册</source>
        <translation>Sign up</translation>
    </message>
    <message>
        <source>收起网站</source>
        <translation>Hide site</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>栎映台上传</source>
        <translation>Zelvo Uploader</translation>
    </message>
    <message>
        <source>V%1 上传完成</source>
        <translation>V%1 uploaded</translation>
    </message>
    <message>
        <source>上传没有完成</source>
        <translation>Upload not finished</translation>
    </message>
    <message numerus="yes">
        <source>%n 部影片上传结束</source>
        <translation>
            <numerusform>%n film finished uploading</numerusform>
            <numerusform>%n films finished uploading</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>MismatchDialog</name>
    <message>
        <source>这次的选择和上次不一样</source>
        <translation>These choices differ from last time</translation>
    </message>
    <message>
        <source>这部影片上次传到这个项目没传完。
%1</source>
        <translation>This film’s last upload to this project did not finish.
%1</translation>
    </message>
    <message>
        <source>按上次的继续</source>
        <translation>Continue as last time</translation>
    </message>
    <message>
        <source>按这次的选择从头上传</source>
        <translation>Start over with these choices</translation>
    </message>
</context>
<context>
    <name>Model</name>
    <message>
        <source>栎映台上传</source>
        <translation>Zelvo Uploader</translation>
    </message>
    <message>
        <source>转码上传</source>
        <translation>Transcoding and uploading</translation>
    </message>
    <message>
        <source>网站地址不对，填域名就行，比如 %1</source>
        <translation>That site address is wrong; the domain is enough, e.g. %1</translation>
    </message>
    <message>
        <source>第 %1 部，共 %2 部</source>
        <translation>Film %1 of %2</translation>
    </message>
    <message>
        <source>开始上传%1：%2</source>
        <translation>Uploading %1: %2</translation>
    </message>
    <message>
        <source>%1 上传完成，V%2</source>
        <translation>%1 uploaded, V%2</translation>
    </message>
    <message>
        <source>%1 上传完成，V%2，%3 个清晰度没做成</source>
        <translation>%1 uploaded, V%2, %3 quality levels not made</translation>
    </message>
    <message>
        <source>%1 记不下已上传（%2），下次可能再传一次</source>
        <translation>%1 could not be recorded as uploaded (%2); it may be sent again next time</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>%1（已保留，下次接着传）</source>
        <translation>%1 (kept; it continues next time)</translation>
    </message>
    <message>
        <source>%1 没有上传：%2</source>
        <translation>%1 not uploaded: %2</translation>
    </message>
    <message>
        <source>上次的列表没传完，开始后接着传</source>
        <translation>The last list did not finish; starting continues it</translation>
    </message>
    <message>
        <source>上次没传完，但影片之后改动过，开始后会从头上传</source>
        <translation>The last upload did not finish, but the film changed since; starting uploads it afresh</translation>
    </message>
    <message>
        <source>上次没传完，栎映台上已有 %1，开始后接着传</source>
        <translation>The last upload did not finish; Zelvo has %1; starting continues it</translation>
    </message>
    <message>
        <source>这部影片正在另一个窗口或终端里上传到这个项目，等它结束…</source>
        <translation>This film is being uploaded to this project in another window or terminal; waiting for it to end…</translation>
    </message>
    <message>
        <source>%1（已保留，稍后自动再试）</source>
        <translation>%1 (kept; trying again later)</translation>
    </message>
    <message>
        <source>%1（稍后自动再试）</source>
        <translation>%1 (trying again later)</translation>
    </message>
    <message>
        <source>%1 还是没有上传（已试 %2 次）：%3</source>
        <translation>%1 still not uploaded (%2 attempts): %3</translation>
    </message>
    <message numerus="yes">
        <source>跳过了 %n 个不是影片的文件</source>
        <translation>
            <numerusform>Skipped %n file that is not a film</numerusform>
            <numerusform>Skipped %n files that are not films</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NetworkHolds</name>
    <message>
        <source>上传已暂停：按流量计费的网络</source>
        <translation>Uploads paused: metered connection</translation>
    </message>
    <message>
        <source>上传继续</source>
        <translation>Uploads go on</translation>
    </message>
    <message>
        <source>转码已暂停：正在使用电池</source>
        <translation>Transcoding paused: on battery</translation>
    </message>
    <message>
        <source>转码继续</source>
        <translation>Transcoding goes on</translation>
    </message>
</context>
<context>
    <name>NewProjectDialog</name>
    <message>
        <source>新建项目</source>
        <translation>New project</translation>
    </message>
    <message>
        <source>项目名称</source>
        <translation>Project name</translation>
    </message>
    <message>
        <source>项目名称不能是空的</source>
        <translation>The project name cannot be empty</translation>
    </message>
    <message>
        <source>创建</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Options</name>
    <message>
        <source>项目</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>新建项目</source>
        <translation>New project</translation>
    </message>
    <message>
        <source>版本名称</source>
        <translation>Version name</translation>
    </message>
    <message>
        <source>清晰度</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>原画</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>原文件</source>
        <translation>Source file</translation>
    </message>
    <message>
        <source>各自的</source>
        <translation>Each own</translation>
    </message>
    <message>
        <source>原画总会上传</source>
        <translation>The original is always uploaded</translation>
    </message>
    <message>
        <source>原画直接上传原文件</source>
        <translation>Upload the source file as the original</translation>
    </message>
    <message>
        <source>不转码。ProRes、HEVC 在很多浏览器里无法播放</source>
        <translation>No transcode. ProRes and HEVC do not play in many browsers</translation>
    </message>
    <message>
        <source>边上传边转码</source>
        <translation>Transcode while uploading</translation>
    </message>
    <message>
        <source>上传一个文件时就转下一档清晰度，要多一份文件的磁盘空间</source>
        <translation>Transcodes the next quality while a file uploads; needs disk space for one more file</translation>
    </message>
    <message>
        <source>先选一部影片。
转码在这台电脑上完成，再上传到栎映台。</source>
        <translation>Choose a film first.
It is transcoded on this computer, then uploaded to Zelvo.</translation>
    </message>
    <message>
        <source>不要了</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>没传完的上传</source>
        <translation>Unfinished uploads</translation>
    </message>
    <message>
        <source>%1 → %2，栎映台上已有 %3</source>
        <translation>%1 → %2, %3 on Zelvo</translation>
    </message>
    <message>
        <source>已打开</source>
        <translation>Opened</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>打开 %1</source>
        <translation>Open %1</translation>
    </message>
    <message>
        <source>不要了 %1</source>
        <translation>Discard %1</translation>
    </message>
    <message>
        <source>监视文件夹：%1</source>
        <translation>Watched folder: %1</translation>
    </message>
    <message>
        <source>监视文件夹：未设置</source>
        <translation>Watched folder: none</translation>
    </message>
    <message>
        <source>停止监视</source>
        <translation>Stop watching</translation>
    </message>
    <message>
        <source>选择…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>停止监视文件夹</source>
        <translation>Stop watching the folder</translation>
    </message>
    <message>
        <source>选择监视文件夹</source>
        <translation>Choose a folder to watch</translation>
    </message>
    <message>
        <source>监视文件夹（影片传到当前项目）</source>
        <translation>Watch a folder (its films go to the current project)</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>再传一批</source>
        <translation>Upload more</translation>
    </message>
    <message>
        <source>转码并上传</source>
        <translation>Transcode and upload</translation>
    </message>
    <message>
        <source>按流量计费的网络上暂停上传</source>
        <translation>Pause uploads on metered connections</translation>
    </message>
    <message>
        <source>手机热点这类按流量计费的网络上，上传暂停，换了网络自动继续</source>
        <translation>On a metered connection such as a phone hotspot, uploads pause and go on by themselves on another connection</translation>
    </message>
    <message>
        <source>使用电池时暂停转码</source>
        <translation>Pause transcoding on battery</translation>
    </message>
    <message>
        <source>用电池时转码等着，上传照常；接上电源后转码继续</source>
        <translation>On battery, transcoding waits while uploads go on; plugged in, transcoding continues</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>%1 完成。</source>
        <translation>%1 done.</translation>
    </message>
    <message>
        <source>%1 开始，总进度 %2%</source>
        <translation>%1 started, %2% in all</translation>
    </message>
    <message>
        <source>准备</source>
        <translation>Preparing</translation>
    </message>
    <message>
        <source>总进度 %1%</source>
        <translation>%1% in all</translation>
    </message>
    <message>
        <source>总进度 %1</source>
        <translation>Overall progress %1</translation>
    </message>
    <message>
        <source>总进度</source>
        <translation>Overall progress</translation>
    </message>
    <message>
        <source>步骤</source>
        <translation>Steps</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>进行中，%1</source>
        <translation>in progress, %1</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>waiting</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>停止上传“%1”，还是停止整个列表？</source>
        <translation>Stop uploading “%1”, or stop the whole list?</translation>
    </message>
    <message>
        <source>只停这一部</source>
        <translation>Stop this film only</translation>
    </message>
    <message>
        <source>停止整个列表</source>
        <translation>Stop the whole list</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>上传已暂停</source>
        <translation>Upload paused</translation>
    </message>
    <message>
        <source>上传继续</source>
        <translation>Upload continues</translation>
    </message>
    <message>
        <source>仍然上传</source>
        <translation>Upload anyway</translation>
    </message>
    <message>
        <source>%1 · 更改</source>
        <translation>%1 · Change</translation>
    </message>
    <message>
        <source>限速设置</source>
        <translation>Speed limit settings</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>已经传上去的部分都保留着，继续后只传剩下的</source>
        <translation>What was sent is kept; continuing sends only the rest</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停上传和转码，已经传上去的部分会保留</source>
        <translation>Pauses uploading and transcoding; what was sent is kept</translation>
    </message>
</context>
<context>
    <name>ProjectPicker</name>
    <message>
        <source>项目</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>还没有项目</source>
        <translation>No projects yet</translation>
    </message>
    <message>
        <source>新建项目…</source>
        <translation>New project…</translation>
    </message>
</context>
<context>
    <name>QuitGuard</name>
    <message>
        <source>还在转码或上传，确定退出吗？</source>
        <translation>Still transcoding or uploading. Quit anyway?</translation>
    </message>
    <message>
        <source>已经传上去的部分会保留，下次登录后从停下的地方接着传。</source>
        <translation>What was sent is kept; after the next sign-in the upload continues where it stopped.</translation>
    </message>
    <message>
        <source>继续上传</source>
        <translation>Keep uploading</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>SignInForm</name>
    <message>
        <source>邮箱</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>网站</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Sign in</translation>
    </message>
</context>
<context>
    <name>StageText</name>
    <message>
        <source>原画</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>整理</source>
        <translation>Rewrap</translation>
    </message>
    <message>
        <source>转码</source>
        <translation>Transcode</translation>
    </message>
    <message>
        <source>上传</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>准备</source>
        <translation>Preparing</translation>
    </message>
    <message>
        <source>%1%2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>影片在上次上传之后改动过，从头开始上传</source>
        <translation>The film changed since the last upload; uploading afresh</translation>
    </message>
    <message>
        <source>上次转好的文件不在了，重新转码后上传</source>
        <translation>The file transcoded last time is gone; transcoding it again</translation>
    </message>
    <message>
        <source>栎映台已不认得没传完的文件，这个文件从头上传</source>
        <translation>Zelvo no longer knows the unfinished file; sending this file afresh</translation>
    </message>
    <message>
        <source>栎映台已不认得这个版本，从头上传</source>
        <translation>Zelvo no longer knows this version; uploading afresh</translation>
    </message>
</context>
<context>
    <name>SupportActions</name>
    <message>
        <source>网站地址不对：%1</source>
        <translation>Wrong site address: %1</translation>
    </message>
    <message>
        <source>没有网站地址</source>
        <translation>No site address</translation>
    </message>
    <message>
        <source>诊断信息没有做成：%1</source>
        <translation>Diagnostics could not be made: %1</translation>
    </message>
</context>
<context>
    <name>UpdateBanner</name>
    <message>
        <source>新版本 %1 可用，请用系统的软件更新安装</source>
        <translation>Version %1 is available; install it with the system’s software updates</translation>
    </message>
    <message>
        <source>新版本 %1</source>
        <translation>Version %1 available</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
</context>
<context>
    <name>UploadView</name>
    <message>
        <source>栎映台上传</source>
        <translation>Zelvo Uploader</translation>
    </message>
    <message>
        <source>退出登录</source>
        <translation>Sign out</translation>
    </message>
</context>
<context>
    <name>WindowButtons</name>
    <message>
        <source>更多</source>
        <translation>More</translation>
    </message>
    <message>
        <source>正在收集诊断信息…</source>
        <translation>Collecting diagnostics…</translation>
    </message>
    <message>
        <source>诊断信息已复制</source>
        <translation>Diagnostics copied</translation>
    </message>
    <message>
        <source>复制诊断信息</source>
        <translation>Copy diagnostics</translation>
    </message>
    <message>
        <source>打开日志文件夹</source>
        <translation>Open log folder</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>复制诊断信息、打开日志文件夹、限速</source>
        <translation>Copy diagnostics, open the log folder, speed limit</translation>
    </message>
    <message>
        <source>限速…</source>
        <translation>Speed limit…</translation>
    </message>
</context>
</TS>
