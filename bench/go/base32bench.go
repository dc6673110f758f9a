// SPDX-License-Identifier: BSD-2-Clause
// Go's encoding/base32 on the same 1 MiB as bench_base32: the seeded bytes
// of the tests' fixtures (splitmix64, seed 31) and their padded upper-case
// text. Standard library only; prints Google Benchmark style JSON with one
// median per case, so scripts/bench reads it like the C++ results.
//
//	go run base32bench.go [-reps N] [-min_time seconds] > go.json
package main

import (
	"encoding/base32"
	"encoding/json"
	"flag"
	"os"
	"sort"
	"time"
)

// splitmix64, as vxfix::Rng in tests/support/fixtures.h.
type rng struct{ state uint64 }

func (r *rng) next() uint64 {
	r.state += 0x9e3779b97f4a7c15
	z := r.state
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9
	z = (z ^ (z >> 27)) * 0x94d049bb133111eb
	return z ^ (z >> 31)
}

type result struct {
	Name          string  `json:"name"`
	RunName       string  `json:"run_name"`
	RunType       string  `json:"run_type"`
	AggregateName string  `json:"aggregate_name"`
	CPUTime       float64 `json:"cpu_time"`
	RealTime      float64 `json:"real_time"`
	TimeUnit      string  `json:"time_unit"`
	BytesPerSec   float64 `json:"bytes_per_second"`
	Repetitions   int     `json:"repetitions"`
}

func median(xs []float64) float64 {
	sort.Float64s(xs)
	n := len(xs)
	if n%2 == 1 {
		return xs[n/2]
	}
	return (xs[n/2-1] + xs[n/2]) / 2
}

func main() {
	reps := flag.Int("reps", 9, "repetitions; the median is reported")
	minTime := flag.Float64("min_time", 0.2, "seconds per repetition")
	flag.Parse()

	const mib = 1 << 20
	data := make([]byte, mib)
	r := rng{31}
	for i := range data {
		data[i] = byte(r.next() >> 56)
	}
	enc := base32.StdEncoding
	text := make([]byte, enc.EncodedLen(mib))
	enc.Encode(text, data)
	out := make([]byte, len(text))

	// A timed loop, doubled until it lasts min_time, gives one repetition.
	run := func(f func()) float64 {
		f() // warm up
		n := 1
		for {
			start := time.Now()
			for i := 0; i < n; i++ {
				f()
			}
			d := time.Since(start)
			if d.Seconds() >= *minTime || n >= 1<<20 {
				return float64(d.Nanoseconds()) / float64(n)
			}
			n *= 2
		}
	}

	cases := []struct {
		name string
		f    func()
	}{
		{"base32/encode_1MiB/go_encoding_base32", func() { enc.Encode(out, data) }},
		{"base32/decode_1MiB/go_encoding_base32", func() {
			if _, err := enc.Decode(out, text); err != nil {
				panic(err)
			}
		}},
	}
	var results []result
	for _, c := range cases {
		times := make([]float64, 0, *reps)
		for i := 0; i < *reps; i++ {
			times = append(times, run(c.f))
		}
		m := median(times)
		results = append(results, result{
			Name: c.name + "_median", RunName: c.name, RunType: "aggregate",
			AggregateName: "median", CPUTime: m, RealTime: m, TimeUnit: "ns",
			BytesPerSec: mib / (m * 1e-9), Repetitions: *reps,
		})
	}
	enc2 := json.NewEncoder(os.Stdout)
	enc2.SetIndent("", "  ")
	if err := enc2.Encode(map[string]interface{}{"benchmarks": results}); err != nil {
		panic(err)
	}
}
