// The remote page of the station program: what is on air, the next-track button and the jingle pads.
// A classic script: the server sends .js as text/plain, which browsers refuse for module scripts.
(function () {
  'use strict';

  var byId = function (id) { return document.getElementById(id); };
  var failures = 0;

  function api(action, extra) {
    var url = '?action=' + encodeURIComponent(action) + (extra || '');
    return fetch(url, { cache: 'no-store' }).then(function (r) {
      if (!r.ok) {
        return r.json().catch(function () { return {}; }).then(function (j) {
          throw new Error(j.error || ('ошибка ' + r.status));
        });
      }
      return r.json();
    });
  }

  function linkState(ok) {
    failures = ok ? 0 : failures + 1;
    byId('link').hidden = failures < 2;
  }

  function say(text, bad) {
    var m = byId('message');
    m.textContent = text;
    m.className = bad ? 'message bad' : 'message';
  }

  function setText(id, text) {
    var el = byId(id);
    if (el.textContent !== text) el.textContent = text;
  }

  function showStatus(s) {
    setText('current', s.currentLabel || '—');
    setText('remaining', s.timeLabel || '--:--');
    setText('next', s.nextLabel || '');
    setText('grandNext', s.grandNextTrack ? 'Потом: ' + s.grandNextTrack : '');
    byId('exitBox').hidden = !s.cutTimeLabel;
    setText('exit', s.cutTimeLabel || '');
    byId('preview').hidden = !s.previewTitle;
    setText('preview', s.previewTitle ? 'Предпрослушка: ' + s.previewTitle : '');
    var stream = byId('stream');
    if (s.stream2Port) {
      stream.href = location.protocol + '//' + location.hostname + ':' + s.stream2Port + '/';
      stream.hidden = false;
    } else {
      stream.hidden = true;
    }
  }

  function poll() {
    api('status').then(function (s) {
      linkState(true);
      showStatus(s);
    }, function () {
      linkState(false);
    }).then(function () {
      setTimeout(poll, 1000);
    });
  }

  function nextTrack() {
    var b = byId('nextButton');
    b.disabled = true;
    say('Переключаем…', false);
    api('nextTrack').then(function (r) {
      if (r.ok) say('Трек переключен', false);
      else say(r.error || 'Не получилось', true);
    }, function (e) {
      say('Не отправлено: ' + e.message, true);
    }).then(function () {
      b.disabled = false;
    });
  }

  function firePad(pad, filename) {
    pad.classList.add('fired');
    api('fx', '&json=' + encodeURIComponent(JSON.stringify({ filename: filename }))).then(function () {
      say('Эффект: ' + pad.getAttribute('data-name'), false);
    }, function (e) {
      say('Эффект не отправлен: ' + e.message, true);
    }).then(function () {
      setTimeout(function () { pad.classList.remove('fired'); }, 300);
    });
  }

  function showPads(list) {
    var box = byId('pads');
    box.textContent = '';
    if (!list.length) {
      var empty = document.createElement('div');
      empty.className = 'empty';
      empty.textContent = 'Эффектов нет';
      box.appendChild(empty);
      return;
    }
    list.forEach(function (fx) {
      var pad = document.createElement('button');
      pad.type = 'button';
      pad.className = 'pad';
      pad.setAttribute('data-filename', fx.filename);
      pad.setAttribute('data-name', fx.name || '');
      if (fx.avatara) {
        var img = document.createElement('img');
        img.alt = '';
        img.src = 'data:image/bmp;base64,' + fx.avatara.replace(/\s+/g, '');
        pad.appendChild(img);
      }
      var label = document.createElement('span');
      label.textContent = fx.name || fx.filename.split(/[\\/]/).pop();
      pad.appendChild(label);
      pad.addEventListener('click', function () { firePad(pad, fx.filename); });
      box.appendChild(pad);
    });
  }

  function loadPads() {
    api('getFx').then(function (r) {
      showPads(r.all || []);
    }, function (e) {
      var box = byId('pads');
      box.textContent = '';
      var err = document.createElement('div');
      err.className = 'empty';
      err.textContent = 'Эффекты не загрузились: ' + e.message + '. Повторим через 5 секунд.';
      box.appendChild(err);
      setTimeout(loadPads, 5000);
    });
  }

  byId('nextButton').addEventListener('click', nextTrack);
  poll();
  loadPads();
})();
