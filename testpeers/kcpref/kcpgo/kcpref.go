// kcpref: a kcp-go peer and client at the tunnel's profile, run side by side with pausepeer
// (our KCP) by pause-run.sh. A reference tool only: not built by CMake or CI.
//
//	kcpref -mode server -port P              counts the data it receives, answers ticks
//	kcpref -mode client -port P -server-pid N -pause S -start after|across
//
// Messages are [type byte][uint32 length][payload]: 'K' a tick (answered with a 'k'), 'D' data.
// The client ticks every -tick ms (the link's own small traffic), stops the server for -pause
// seconds with SIGSTOP/SIGCONT, and sends 1 MiB of data: 5 s after the resume (after), or
// paced at 64 KiB/s from 2 s before the stop (across). Both print wall-clock milliseconds.
package main

import (
	"bufio"
	"encoding/binary"
	"flag"
	"fmt"
	"io"
	"os"
	"syscall"
	"time"

	kcp "github.com/xtaci/kcp-go"
)

func nowMs() int64 { return time.Now().UnixNano() / 1e6 }

var rcvbuf = flag.Int("rcvbuf", 0, "socket buffers in bytes (0: the system's default, as the test peer has)")

func profile(s *kcp.UDPSession) {
	// Link speed 0: nodelay 1, interval 10, resend 2, nc 1; windows 1024; MTU 1350.
	// kcp-go has no minimum-RTO setter: its no-delay minimum (30 ms) stays.
	s.SetStreamMode(false)
	s.SetWindowSize(1024, 1024)
	s.SetMtu(1350)
	s.SetNoDelay(1, 10, 2, 1)
	if *rcvbuf > 0 {
		s.SetReadBuffer(*rcvbuf)
		s.SetWriteBuffer(*rcvbuf)
	}
}

func message(t byte, payload []byte) []byte {
	b := make([]byte, 5+len(payload))
	b[0] = t
	binary.LittleEndian.PutUint32(b[1:], uint32(len(payload)))
	copy(b[5:], payload)
	return b
}

func readMessage(r *bufio.Reader) (byte, int, error) {
	var h [5]byte
	if _, err := io.ReadFull(r, h[:]); err != nil {
		return 0, 0, err
	}
	n := int(binary.LittleEndian.Uint32(h[1:]))
	if _, err := io.CopyN(io.Discard, r, int64(n)); err != nil {
		return 0, 0, err
	}
	return h[0], n, nil
}

func server(port int) {
	l, err := kcp.ListenWithOptions(fmt.Sprintf("127.0.0.1:%d", port), nil, 0, 0)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	s, err := l.AcceptKCP()
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	profile(s)
	r := bufio.NewReaderSize(s, 1<<16)
	total := 0
	for {
		t, n, err := readMessage(r)
		if err != nil {
			fmt.Printf("server: read ended %v at %d, data %d\n", err, nowMs(), total)
			return
		}
		switch t {
		case 'K':
			s.Write(message('k', make([]byte, 16)))
		case 'D':
			if total == 0 {
				fmt.Printf("first %d\n", nowMs())
			}
			total += n
			if total >= 1<<20 && total-n < 1<<20 {
				fmt.Printf("last %d\n", nowMs())
				s.Write(message('e', nil))
			}
		}
	}
}

func client(port, serverPid, pause, tick int, start string) {
	s, err := kcp.DialWithOptions(fmt.Sprintf("127.0.0.1:%d", port), nil, 0, 0)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	profile(s)
	done := make(chan struct{})
	go func() {
		r := bufio.NewReaderSize(s, 1<<16)
		for {
			t, _, err := readMessage(r)
			if err != nil {
				return
			}
			if t == 'e' {
				close(done)
			}
		}
	}()
	t0 := time.Now()
	stopAt := t0.Add(3 * time.Second)
	resumeAt := stopAt.Add(time.Duration(pause) * time.Second)
	dataAt := resumeAt.Add(5 * time.Second)
	if start == "across" {
		dataAt = stopAt.Add(-2 * time.Second)
	}
	endAt := resumeAt.Add(45 * time.Second)
	stopped, resumed := false, false
	sent := 0
	chunk := make([]byte, 8192)
	nextTick := t0
	for time.Now().Before(endAt) {
		now := time.Now()
		if !stopped && !now.Before(stopAt) {
			syscall.Kill(serverPid, syscall.SIGSTOP)
			fmt.Printf("stop %d\n", nowMs())
			stopped = true
		}
		if stopped && !resumed && !now.Before(resumeAt) {
			syscall.Kill(serverPid, syscall.SIGCONT)
			fmt.Printf("resume %d\n", nowMs())
			resumed = true
		}
		if !now.Before(nextTick) {
			s.Write(message('K', make([]byte, 16)))
			nextTick = nextTick.Add(time.Duration(tick) * time.Millisecond)
		}
		if sent < 1<<20 && !now.Before(dataAt) {
			if start == "across" {
				// 64 KiB/s: one 8 KiB message each 125 ms.
				due := int(now.Sub(dataAt)/(125*time.Millisecond)) + 1
				for sent < 1<<20 && sent/8192 < due {
					s.Write(message('D', chunk))
					sent += 8192
				}
			} else {
				for sent < 1<<20 {
					s.Write(message('D', chunk))
					sent += 8192
				}
			}
		}
		select {
		case <-done:
			time.Sleep(500 * time.Millisecond)
			s.Close()
			return
		case <-time.After(time.Millisecond):
		}
	}
	s.Close()
}

func main() {
	mode := flag.String("mode", "server", "server or client")
	port := flag.Int("port", 0, "UDP port on 127.0.0.1")
	pid := flag.Int("server-pid", 0, "process to pause")
	pause := flag.Int("pause", 5, "seconds")
	tick := flag.Int("tick", 1000, "ms between ticks")
	start := flag.String("start", "after", "after or across")
	flag.Parse()
	if *mode == "server" {
		server(*port)
	} else {
		client(*port, *pid, *pause, *tick, *start)
	}
}
