// kcpref: a kcp-go peer and client at the tunnel's profile, run side by side with pausepeer
// (our KCP) by pause-run.sh. A reference tool only: not built by CMake or CI.
//
//	kcpref -mode server -port P              counts the data it receives, answers ticks
//	kcpref -mode client -port P -server-pid N -pause S -start after|across
//	kcpref -mode bulk -port P -bytes B      sends B bytes at once, prints what it sent
//	kcpref -mode sink -port P               takes any number of streams, prints what arrived
//	kcpref -mode stream -addr H:P [-cwnd]   streams data to H:P (through a path) until killed
//
// Messages are [type byte][uint32 length][payload]: 'K' a tick (answered with a 'k'), 'D' data.
// The client ticks every -tick ms (the link's own small traffic), stops the server for -pause
// seconds with SIGSTOP/SIGCONT, and sends 1 MiB of data: 5 s after the resume (after), or
// paced at 64 KiB/s from 2 s before the stop (across). Both print wall-clock milliseconds.
// The server answers 'e' once -bytes of data have arrived (1 MiB unless told).
//
// For counting resends: -loss P drops P % of each side's outgoing datagrams at random (seeded
// by -seed), -readrate N lets the server take at most N datagrams a second from its socket (a
// slow peer: the rest waits in, or overflows, the socket buffer). The bulk client prints the
// datagrams it sent, the data segments in them and how many distinct ones.
//
// For the tunnel benchmark's grid: the sink accepts sessions as they come and prints, every
// 100 ms, "got" and the bytes each session has delivered so far, in the order they came; the
// streamer writes raw bytes in stream mode (full segments, as a bulk sender sends), with
// -cwnd on KCP's congestion window.
package main

import (
	"bufio"
	"encoding/binary"
	"flag"
	"fmt"
	"io"
	"math/rand"
	"net"
	"os"
	"os/signal"
	"sync"
	"syscall"
	"time"

	kcp "github.com/xtaci/kcp-go"
)

func nowMs() int64 { return time.Now().UnixNano() / 1e6 }

var (
	rcvbuf   = flag.Int("rcvbuf", 0, "socket buffers in bytes (0: the system's default, as the test peer has)")
	loss     = flag.Float64("loss", 0, "percent of outgoing datagrams dropped")
	seed     = flag.Int64("seed", 1, "seed of the drops")
	readRate = flag.Int("readrate", 0, "datagrams a second the server reads (0: no limit)")
	total    = flag.Int("bytes", 1<<20, "data bytes the server waits for; the bulk client sends")
	cwnd     = flag.Bool("cwnd", false, "KCP's congestion window on (nc 0)")
)

// lossyConn is the UDP socket as kcp-go sees it: it drops outgoing datagrams, paces reads and
// counts what goes out (segment headers are 24 bytes: sn at 12, length at 20; 81 is data).
type lossyConn struct {
	conn     net.PacketConn
	mu       sync.Mutex
	readMu   sync.Mutex
	rng      *rand.Rand
	rate     int
	nextRead time.Time
	sent     int
	dropped  int
	pushes   int
	distinct map[uint32]bool
}

func newLossyConn(c net.PacketConn, rate int) *lossyConn {
	return &lossyConn{conn: c, rng: rand.New(rand.NewSource(*seed)), rate: rate, distinct: map[uint32]bool{}}
}

func (c *lossyConn) ReadFrom(b []byte) (int, net.Addr, error) {
	if c.rate > 0 {
		c.readMu.Lock()
		now := time.Now()
		if c.nextRead.Before(now) {
			c.nextRead = now
		}
		time.Sleep(c.nextRead.Sub(now))
		c.nextRead = c.nextRead.Add(time.Second / time.Duration(c.rate))
		c.readMu.Unlock()
	}
	return c.conn.ReadFrom(b)
}

func (c *lossyConn) WriteTo(b []byte, addr net.Addr) (int, error) {
	c.mu.Lock()
	c.sent++
	for off := 0; off+24 <= len(b); {
		n := int(binary.LittleEndian.Uint32(b[off+20:]))
		if b[off+4] == 81 {
			c.pushes++
			c.distinct[binary.LittleEndian.Uint32(b[off+12:])] = true
		}
		off += 24 + n
	}
	drop := c.rng.Float64()*100 < *loss
	if drop {
		c.dropped++
	}
	c.mu.Unlock()
	if drop {
		return len(b), nil
	}
	return c.conn.WriteTo(b, addr)
}

func (c *lossyConn) report(delivered int, ms int64) {
	c.mu.Lock()
	defer c.mu.Unlock()
	snmp := kcp.DefaultSnmp.Copy()
	fmt.Printf("count datagrams %d dropped %d data_segments %d distinct %d delivered %d ms %d"+
		" timeout %d fast %d early %d\n", c.sent, c.dropped, c.pushes, len(c.distinct), delivered, ms,
		snmp.RetransSegs-snmp.FastRetransSegs-snmp.EarlyRetransSegs, snmp.FastRetransSegs, snmp.EarlyRetransSegs)
}

func (c *lossyConn) Close() error                       { return c.conn.Close() }
func (c *lossyConn) LocalAddr() net.Addr                { return c.conn.LocalAddr() }
func (c *lossyConn) SetDeadline(t time.Time) error      { return c.conn.SetDeadline(t) }
func (c *lossyConn) SetReadDeadline(t time.Time) error  { return c.conn.SetReadDeadline(t) }
func (c *lossyConn) SetWriteDeadline(t time.Time) error { return c.conn.SetWriteDeadline(t) }

func profile(s *kcp.UDPSession) {
	// Link speed 0: nodelay 1, interval 10, resend 2, nc 1; windows 1024; MTU 1350.
	// kcp-go has no minimum-RTO setter: its no-delay minimum (30 ms) stays.
	s.SetStreamMode(false)
	s.SetWindowSize(1024, 1024)
	s.SetMtu(1350)
	nc := 1
	if *cwnd {
		nc = 0
	}
	s.SetNoDelay(1, 10, 2, nc)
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
	var l *kcp.Listener
	var err error
	if *loss > 0 || *readRate > 0 {
		var c net.PacketConn
		if c, err = net.ListenPacket("udp", fmt.Sprintf("127.0.0.1:%d", port)); err == nil {
			l, err = kcp.ServeConn(nil, 0, 0, newLossyConn(c, *readRate))
		}
	} else {
		l, err = kcp.ListenWithOptions(fmt.Sprintf("127.0.0.1:%d", port), nil, 0, 0)
	}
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
	// Stopped: how many data segments arrived that had arrived before.
	stop := make(chan os.Signal, 1)
	signal.Notify(stop, syscall.SIGTERM)
	go func() {
		<-stop
		fmt.Printf("repeat %d\n", kcp.DefaultSnmp.Copy().RepeatSegs)
		os.Exit(0)
	}()
	r := bufio.NewReaderSize(s, 1<<16)
	got := 0
	for {
		t, n, err := readMessage(r)
		if err != nil {
			fmt.Printf("server: read ended %v at %d, data %d\n", err, nowMs(), got)
			return
		}
		switch t {
		case 'K':
			s.Write(message('k', make([]byte, 16)))
		case 'D':
			if got == 0 {
				fmt.Printf("first %d\n", nowMs())
			}
			got += n
			if got >= *total && got-n < *total {
				fmt.Printf("last %d\n", nowMs())
				s.Write(message('e', nil))
			}
		}
	}
}

// endOf is closed when the server's 'e' arrives.
func endOf(s *kcp.UDPSession) chan struct{} {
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
				return
			}
		}
	}()
	return done
}

func client(port, serverPid, pause, tick int, start string) {
	s, err := kcp.DialWithOptions(fmt.Sprintf("127.0.0.1:%d", port), nil, 0, 0)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	profile(s)
	done := endOf(s)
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

// bulk sends -bytes of data at once, as fast as kcp-go takes it, and prints its counts once the
// server has answered that all arrived.
func bulk(port int) {
	raddr := fmt.Sprintf("127.0.0.1:%d", port)
	c, err := net.ListenPacket("udp", "127.0.0.1:0")
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	lc := newLossyConn(c, 0)
	s, err := kcp.NewConn(raddr, nil, 0, 0, lc)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	profile(s)
	done := endOf(s)
	t0 := time.Now()
	chunk := make([]byte, 8192)
	for sent := 0; sent < *total; sent += len(chunk) {
		s.Write(message('D', chunk))
	}
	select {
	case <-done:
		lc.report(*total, time.Since(t0).Milliseconds())
	case <-time.After(120 * time.Second):
		lc.report(0, time.Since(t0).Milliseconds())
	}
	s.Close()
}

// sink counts each session's bytes; one line a tick holds them all.
func sink(port int) {
	l, err := kcp.ListenWithOptions(fmt.Sprintf("127.0.0.1:%d", port), nil, 0, 0)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	var mu sync.Mutex
	var got []int64
	go func() {
		for {
			s, err := l.AcceptKCP()
			if err != nil {
				return
			}
			profile(s)
			mu.Lock()
			i := len(got)
			got = append(got, 0)
			mu.Unlock()
			go func() {
				buf := make([]byte, 1<<16)
				for {
					n, err := s.Read(buf)
					if err != nil {
						return
					}
					mu.Lock()
					got[i] += int64(n)
					mu.Unlock()
				}
			}()
		}
	}()
	for range time.Tick(100 * time.Millisecond) {
		mu.Lock()
		line := "got"
		for _, n := range got {
			line += fmt.Sprintf(" %d", n)
		}
		mu.Unlock()
		fmt.Println(line)
	}
}

func stream(addr string) {
	s, err := kcp.DialWithOptions(addr, nil, 0, 0)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	profile(s)
	s.SetStreamMode(true)
	buf := make([]byte, 8192)
	rand.New(rand.NewSource(*seed)).Read(buf)
	for {
		if _, err := s.Write(buf); err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
	}
}

func main() {
	mode := flag.String("mode", "server", "server or client")
	port := flag.Int("port", 0, "UDP port on 127.0.0.1")
	pid := flag.Int("server-pid", 0, "process to pause")
	pause := flag.Int("pause", 5, "seconds")
	tick := flag.Int("tick", 1000, "ms between ticks")
	start := flag.String("start", "after", "after or across")
	addr := flag.String("addr", "", "where the stream goes (host:port)")
	flag.Parse()
	if *mode == "sink" {
		sink(*port)
	} else if *mode == "stream" {
		stream(*addr)
	} else if *mode == "server" {
		server(*port)
	} else if *mode == "bulk" {
		bulk(*port)
	} else {
		client(*port, *pid, *pause, *tick, *start)
	}
}
