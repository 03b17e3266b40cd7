#include "launcher/transfer/torrent_thread.h"

torrentThread::torrentThread(InterfaceHandler ui) : ui_(std::move(ui)) {}

torrentThread::~torrentThread() { running_ = 0; }
