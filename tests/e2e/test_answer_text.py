"""Answers reach the page as the program wrote them: `JSON.stringify` of what a call resolves
or rejects with is the command's own JSON text, members in their written order, on every call."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import served_access  # noqa: E402

# Calls the bridge `times` times and gives the page's JSON.stringify of each answer.
STRINGIFY_ANSWERS = """
const [name, args, times, done] = arguments;
(async () => {
  const texts = [];
  for (let i = 0; i < times; i++) {
    try {
      texts.push(JSON.stringify(await window.__MIROVEL__.invoke(name, args)));
    } catch (error) {
      texts.push(JSON.stringify(error));
    }
  }
  return texts;
})().then(done, (error) => done([String(error)]));
"""


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


class AnswerTextTest(served_access.ServedWindowTestCase):

    def stringified(self, driver, name, args, times=5):
        return driver.execute_async_script(STRINGIFY_ANSWERS, name, args, times)

    def test_answers_keep_the_written_member_order(self):
        driver = self.open_app()
        no_access = compact({"detail": "package = None", "message": "Importe um arquivo de acesso primeiro."})
        self.assertEqual(self.stringified(driver, "connect", {}), [no_access] * 5)

        self.assertEqual(self.invoke(driver, "open_access", {"path": self.served.access_file,
                                                             "username": self.served.user})[0], "ok")
        files = []
        for name, content in (("relatório \"final\".pdf", b"12345"), ("notas\\n.txt", b"abc")):
            path = os.path.join(self.state_dir, name)
            with open(path, "wb") as f:
                f.write(content)
            files.append((name, path, len(content)))
        self.assertEqual(self.invoke(driver, "enqueue_uploads", {"paths": [p for _, p, _ in files],
                                                                 "remoteDir": "/in", "policy": "perguntar"}),
                         ("ok", 2))

        items = [{"id": i, "kind": "envio", "nome": name, "origem": path, "destino": "/in/" + name, "tamanho": size,
                  "transferido": 0, "estado": {"tipo": "aguardando"}, "velocidade": 0, "eta": None, "sha256": None,
                  "decorrido": None} for i, (name, path, size) in enumerate(files)]
        summary = {"itens": 2, "concluidos": 0, "ativos": 0, "falhas": 0, "bytes_total": 8, "bytes_feitos": 0,
                   "velocidade_total": 0, "eta": None, "paralelismo": 4}
        self.assertEqual(self.stringified(driver, "queue", {}), [compact({"itens": items, "resumo": summary})] * 5)


if __name__ == "__main__":
    unittest.main()
