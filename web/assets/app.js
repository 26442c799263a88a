// The web view's pages: the newest rows of a table taken in while the poller
// appends, and the chart of an archive drawn with chart.js.
'use strict';

(function () {
  const REFRESH_MS = 5000;

  async function fetchOk(url) {
    const answer = await fetch(url, { credentials: 'same-origin', cache: 'no-store' });
    if (!answer.ok) throw new Error(await answer.text());
    return answer;
  }

  // Rows appended since the page was made: reloaded in place for a person at
  // the top of the table; someone scrolling or selecting gets a note instead,
  // so the rows never move under them.
  // The pager's row and page counts after rows came in.
  function pagerCounts(grown) {
    const matching = document.getElementById('matching');
    const pages = document.getElementById('pages');
    const table = document.getElementById('rows');
    if (!matching) return;
    const rows = Number(matching.textContent) + grown;
    matching.textContent = String(rows);
    if (pages) pages.textContent = String(Math.max(1, Math.ceil(rows / Number(table.dataset.size))));
  }

  // Numbers as the tables write them: a point, no grouping, whatever the browser's language.
  function numberText(value) {
    return String(Math.round(Number(value) * 1000) / 1000);
  }

  function watchRows(table) {
    const kind = table.dataset.kind;
    const fresh = document.getElementById('fresh');
    const grid = table.parentElement;
    let shown = Number(table.dataset.count);
    async function look() {
      try {
        const state = await (await fetchOk(table.dataset.state)).json();
        const now = state[kind];
        if (now > shown || now < shown) {
          const still = window.scrollY < 20 && grid.scrollTop < 20 && !String(window.getSelection());
          if (still) {
            // The body comes escaped from the server, as the page itself.
            table.tBodies[0].innerHTML = await (await fetchOk(table.dataset.rows)).text();
            pagerCounts(now - shown);
            shown = now;
            table.dataset.count = String(now);
            fresh.hidden = true;
          } else {
            fresh.querySelector('span').textContent = String(now - shown);
            fresh.hidden = false;
          }
        }
      } catch (e) {
        // The next look tries again.
      }
      setTimeout(look, REFRESH_MS);
    }
    setTimeout(look, REFRESH_MS);
  }

  // Temperatures on the left; flow and energy each on a right-hand axis of
  // their own, titled with the unit, so neither lies flat on zero. An axis
  // shows only while one of its series does; the ranges get a margin so a
  // constant line is not drawn on the frame.
  // A narrow screen gets fewer time labels, each date over its time, and no
  // axis titles (the legend names the series), so the plot keeps its width.
  function axes(series, narrow) {
    const scales = {
      x: {
        ticks: {
          maxTicksLimit: narrow ? 4 : 8, maxRotation: 0, autoSkip: true,
          callback(value) {
            const label = String(this.getLabelForValue(value));
            return label.length > 10 ? [label.slice(0, 10), label.slice(11, 16)] : label;
          },
        },
      },
    };
    for (const s of series) {
      if (scales[s.axis]) continue;
      scales[s.axis] = {
        position: s.axis === 't' ? 'left' : 'right', grace: '5%',
        display: 'auto', grid: { drawOnChartArea: s.axis === 't' },
        title: { display: !narrow, text: s.axisTitle, color: s.axis === 't' ? '#000' : s.colour },
        ticks: { color: s.axis === 't' ? '#000' : s.colour, maxTicksLimit: narrow ? 6 : 11, callback: numberText },
      };
    }
    return scales;
  }

  async function drawChart(canvas) {
    const problem = document.getElementById('chart-problem');
    try {
      if (typeof Chart === 'undefined') throw new Error('chart.js is not installed on the server');
      const data = await (await fetchOk(canvas.dataset.source)).json();
      new Chart(canvas, {
        type: 'line',
        data: {
          labels: data.labels,
          datasets: data.series.map((s) => ({
            label: s.title, data: s.values, hidden: !s.shown, yAxisID: s.axis,
            borderColor: s.colour, backgroundColor: s.colour, borderWidth: 1.5, pointRadius: 0,
          })),
        },
        options: {
          animation: false, responsive: true, maintainAspectRatio: false, normalized: true,
          interaction: { mode: 'index', intersect: false },
          scales: axes(data.series, canvas.parentElement.clientWidth < 640),
          plugins: {
            legend: { labels: { boxWidth: 14 } },
            tooltip: { callbacks: { label: (c) => `${c.dataset.label}: ${numberText(c.parsed.y)}` } },
          },
        },
      });
      canvas.dataset.points = String(data.labels.length);
    } catch (e) {
      problem.textContent = String(e.message || e);
      problem.hidden = false;
    }
  }

  const table = document.getElementById('rows');
  if (table && table.dataset.live === '1') watchRows(table);
  const canvas = document.getElementById('chart');
  if (canvas) drawChart(canvas);
})();
